// Markup output over pugixml trees.
#include "xml_writer.h"

#include <string_view>

#include "xml_characters.h"
#include "xml_tree_walk.h"

namespace norva::xml {
namespace {

enum class Escaping {
  kText,       // & < > and CR, which a parser would otherwise fold into LF
  kAttribute,  // also " and the whitespace characters a parser turns into spaces
  kNone,
};

// Walks code points and silently drops any character XML does not allow; escaping applies only to
// what is kept. For an attribute, 'a"b' plus a line feed becomes 'a&quot;b&#10;'; the apostrophe
// is not escaped, since values are always written inside double quotes.
void AppendCharacters(std::string* out, std::string_view text, Escaping escaping) {
  std::size_t position = 0;
  while (position < text.size()) {
    const char32_t c = NextCodePoint(text, &position);
    if (!IsXmlChar(c)) continue;
    if (escaping != Escaping::kNone) {
      switch (c) {
        case '&': *out += "&amp;"; continue;
        case '<': *out += "&lt;"; continue;
        case '>': *out += "&gt;"; continue;
        case '\r': *out += "&#13;"; continue;
        default: break;
      }
    }
    if (escaping == Escaping::kAttribute) {
      switch (c) {
        case '"': *out += "&quot;"; continue;
        case '\t': *out += "&#9;"; continue;
        case '\n': *out += "&#10;"; continue;
        default: break;
      }
    }
    AppendUtf8(out, c);
  }
}

// Removes disallowed characters without escaping anything, for contexts where entity references
// would not be read.
std::string Filtered(std::string_view text) {
  std::string out;
  AppendCharacters(&out, text, Escaping::kNone);
  return out;
}

void AppendComment(std::string* out, std::string_view text) {
  // "--" may not occur in a comment, nor may it end with "-".
  std::string content;
  // A space is put between two '-' in a row and after a final '-': "a--b-" becomes "a- -b- ".
  for (char c : Filtered(text)) {
    if (c == '-' && !content.empty() && content.back() == '-') content += ' ';
    content += c;
  }
  if (!content.empty() && content.back() == '-') content += ' ';
  *out += "<!--";
  *out += content;
  *out += "-->";
}

void AppendCdata(std::string* out, std::string_view text) {
  const std::string content = Filtered(text);
  *out += "<![CDATA[";
  std::size_t start = 0;
  // "]]>" would end the section: close it between "]]" and ">".
  for (std::size_t end = content.find("]]>"); end != std::string::npos; end = content.find("]]>", start)) {
    // Example: "x]]>y" is written as "<![CDATA[x]]]]><![CDATA[>y]]>".
    out->append(content, start, end + 2 - start);
    *out += "]]><![CDATA[";
    start = end + 2;
  }
  out->append(content, start);
  *out += "]]>";
}

void AppendInstruction(std::string* out, std::string_view target, std::string_view data) {
  // "?>" would end the instruction early.
  std::string content;
  for (char c : Filtered(data)) {
    // A '>' right after '?' gets a space before it, so "a?>b" is written as "a? >b"; the space
    // before the data is added only when data is present.
    if (c == '>' && !content.empty() && content.back() == '?') content += ' ';
    content += c;
  }
  *out += "<?";
  *out += target;
  if (!content.empty()) {
    *out += ' ';
    *out += content;
  }
  *out += "?>";
}

void AppendAttribute(std::string* out, pugi::xml_attribute attribute) {
  *out += attribute.name();
  *out += "=\"";
  AppendCharacters(out, attribute.value(), Escaping::kAttribute);
  *out += '"';
}

// Writes the start of a node. An element with no children is closed at once with "/>", which is
// why Leave writes an end tag only for elements that have children.
void Enter(std::string* out, pugi::xml_node node, DeclaredEncoding encoding) {
  switch (node.type()) {
    case pugi::node_element:
      *out += '<';
      *out += node.name();
      for (pugi::xml_attribute a : node.attributes()) {
        *out += ' ';
        AppendAttribute(out, a);
      }
      *out += node.first_child() ? ">" : "/>";
      break;
    case pugi::node_pcdata: AppendCharacters(out, node.value(), Escaping::kText); break;
    case pugi::node_cdata: AppendCdata(out, node.value()); break;
    case pugi::node_comment: AppendComment(out, node.value()); break;
    case pugi::node_pi: AppendInstruction(out, node.name(), node.value()); break;
    // The declaration goes through the instruction writer with target "xml", its data rebuilt by
    // DeclarationData for the given encoding setting.
    case pugi::node_declaration: AppendInstruction(out, "xml", DeclarationData(node, encoding)); break;
    case pugi::node_doctype:
      *out += "<!DOCTYPE ";
      *out += Filtered(node.value());
      *out += '>';
      break;
    default: break;
  }
}

void Leave(std::string* out, pugi::xml_node node) {
  if (node.type() != pugi::node_element || !node.first_child()) return;
  *out += "</";
  *out += node.name();
  *out += '>';
}

}  // namespace

// An attribute is written alone as name="value". A document node is written child by child with
// CRLF after each top-level node; any other node is written as its subtree with no trailing line
// break.
std::string WriteMarkup(pugi::xml_node node, pugi::xml_attribute attribute, DeclaredEncoding encoding) {
  std::string out;
  if (attribute) {
    AppendAttribute(&out, attribute);
    return out;
  }
  auto write = [&](pugi::xml_node top) {
    WalkNodes(
        top, [&](pugi::xml_node n) { Enter(&out, n, encoding); }, [&](pugi::xml_node n) { Leave(&out, n); });
  };
  if (node.type() != pugi::node_document) {
    write(node);
    return out;
  }
  for (pugi::xml_node top : node.children()) {
    write(top);
    out += "\r\n";
  }
  return out;
}

}  // namespace norva::xml
