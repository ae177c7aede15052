// Parsing with pugixml, then the checks it does not make: one top-level
// element, no text outside it, the declaration first, unique attribute names,
// well-formed comments, and the decoding of references (pugixml's own
// decoding is off, so that references to undeclared entities are caught).
#include "xml_parser.h"

#include <norva/bstr.h>
#include <norva/xml.h>

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_set>

#include "xml_characters.h"
#include "xml_declaration.h"
#include "xml_references.h"
#include "xml_tree_walk.h"

namespace norva::xml {
namespace {

// pugixml's options: everything kept, no entity decoding, and a "fragment"
// parse so that text outside the top-level element is kept and reported.
constexpr unsigned kParseOptions =
    (pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration | pugi::parse_doctype |
     pugi::parse_eol | pugi::parse_wconv_attribute | pugi::parse_fragment);

// Bytes of a line shown whole in srcText; a longer one is cut around the error.
constexpr std::size_t kSourceLineLimit = 1024;

// A well-formedness failure found after pugixml accepted the text; offset is a byte offset into
// the parsed text, turned into line and column by FailureAt.
struct Problem {
  std::size_t offset = 0;
  std::u16string reason;
};

// A negative offset_debug is clamped to 0, so such a node is reported at the start of the text.
std::size_t OffsetOf(pugi::xml_node node) {
  const std::ptrdiff_t offset = node.offset_debug();
  return offset < 0 ? 0 : static_cast<std::size_t>(offset);
}

// Any status not listed gets the generic message.
std::u16string ReasonFor(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_unrecognized_tag: return u"A '<' must begin a tag; write '&lt;' for the character.";
    case pugi::status_bad_pi: return u"The processing instruction or XML declaration is not well-formed.";
    case pugi::status_bad_comment: return u"The comment is not well-formed.";
    case pugi::status_bad_cdata: return u"The CDATA section is not well-formed.";
    case pugi::status_bad_doctype: return u"The document type declaration is not well-formed.";
    case pugi::status_bad_pcdata: return u"The text content is not well-formed.";
    case pugi::status_bad_start_element: return u"The start tag is not well-formed.";
    case pugi::status_bad_attribute: return u"The attribute is not well-formed.";
    case pugi::status_bad_end_element: return u"The end tag is not well-formed.";
    case pugi::status_end_element_mismatch: return u"The end tag does not match the start tag.";
    default: return u"The document is not well-formed.";
  }
}

// Walks only the document's direct children. Whitespace-only text there is removed from the tree,
// other text or CDATA fails, a doctype may come at most once and before the element, and exactly
// one element must appear.
std::optional<Problem> CheckTopLevel(pugi::xml_document& tree, std::size_t textSize) {
  bool sawElement = false;
  bool sawDoctype = false;
  pugi::xml_node next;
  for (pugi::xml_node node = tree.first_child(); node; node = next) {
    // The next sibling is taken before the body runs, because remove_child below would otherwise
    // leave the loop with no way on.
    next = node.next_sibling();
    switch (node.type()) {
      case pugi::node_pcdata:
        if (!IsWhitespaceOnly(node.value()))
          return Problem{OffsetOf(node), u"Text is not allowed outside the top level element."};
        tree.remove_child(node);
        break;
      case pugi::node_cdata:
        return Problem{OffsetOf(node), u"A CDATA section is not allowed outside the top level element."};
      case pugi::node_declaration:
        // Its name "xml" sits 2 bytes in: the declaration must open the text.
        if (OffsetOf(node) != 2)
          return Problem{OffsetOf(node), u"The XML declaration must be at the very beginning of the document."};
        if (!IsValidDeclaration(node)) return Problem{OffsetOf(node), u"The XML declaration is not valid."};
        break;
      case pugi::node_doctype:
        if (sawElement || sawDoctype)
          return Problem{OffsetOf(node),
                         u"The document type declaration must come once, before the top level element."};
        sawDoctype = true;
        break;
      case pugi::node_element:
        if (sawElement) return Problem{OffsetOf(node), u"Only one top level element is allowed in an XML document."};
        sawElement = true;
        break;
      default: break;
    }
  }
  // With no element at all, the error points at the end of the text, since no node marks the
  // place.
  if (!sawElement) return Problem{textSize, u"XML document must have a top level element."};
  return std::nullopt;
}

// The ']]>' test runs on the raw value before decoding, so ']]&gt;' is accepted. Text is decoded
// in place; an error offset is the node's offset plus the '&' position within its value.
std::optional<Problem> CheckText(pugi::xml_node node) {
  const std::string_view raw = node.value();
  if (const std::size_t end = raw.find("]]>"); end != std::string_view::npos)
    return Problem{OffsetOf(node) + end, u"The text ']]>' is not allowed in content."};
  // Without an '&' there is nothing to decode, so the value is left untouched.
  if (raw.find('&') == std::string_view::npos) return std::nullopt;
  std::string decoded;
  ReferenceError error;
  if (!DecodeReferences(raw, &decoded, &error)) return Problem{OffsetOf(node) + error.offset, error.reason};
  node.set_value(decoded.c_str(), decoded.size());
  return std::nullopt;
}

// Checks each attribute in order: a repeated name, a raw '<', or a bad reference fails, and every
// error is reported at the element's offset, not the attribute's. Decoded values replace the raw
// ones in the tree.
std::optional<Problem> CheckAttributes(pugi::xml_node element) {
  std::unordered_set<std::string_view> names;
  for (pugi::xml_attribute attribute : element.attributes()) {
    if (!names.insert(attribute.name()).second)
      return Problem{OffsetOf(element), u"Duplicate attribute '" + Utf8ToUtf16(attribute.name()) + u"'."};
    const std::string_view raw = attribute.value();
    if (raw.find('<') != std::string_view::npos)
      return Problem{OffsetOf(element), u"The character '<' cannot be used in an attribute value."};
    if (raw.find('&') == std::string_view::npos) continue;
    std::string decoded;
    ReferenceError error;
    if (!DecodeReferences(raw, &decoded, &error)) return Problem{OffsetOf(element), error.reason};
    attribute.set_value(decoded.c_str(), decoded.size());
  }
  return std::nullopt;
}

std::optional<Problem> CheckComment(pugi::xml_node comment) {
  const std::string_view text = comment.value();
  // For example "a--b" and "a-" both fail, while "a-b" passes.
  if (text.find("--") != std::string_view::npos || (!text.empty() && text.back() == '-'))
    return Problem{OffsetOf(comment), u"A comment may not contain '--' or end with '-'."};
  return std::nullopt;
}

std::optional<Problem> CheckInstruction(pugi::xml_node instruction) {
  const std::string_view target = instruction.name();
  // OR-ing 0x20 lowers ASCII letters, so "XML", "Xml" and "xml" are all caught; the XML
  // declaration is a node_declaration and never reaches this check.
  if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
    return Problem{OffsetOf(instruction), u"The processing instruction target 'xml' is reserved."};
  return std::nullopt;
}

// Visits every node, the document node included; the walk stops at the first problem because the
// visitor returns false once problem is set.
std::optional<Problem> CheckContent(pugi::xml_document& tree) {
  std::optional<Problem> problem;
  ForEachNode(tree.root(), [&](pugi::xml_node node) {
    switch (node.type()) {
      case pugi::node_pcdata: problem = CheckText(node); break;
      case pugi::node_element: problem = CheckAttributes(node); break;
      case pugi::node_comment: problem = CheckComment(node); break;
      case pugi::node_pi: problem = CheckInstruction(node); break;
      default: break;
    }
    return !problem;
  });
  return problem;
}

}  // namespace

ParseFailure FailureAt(std::string_view text, std::size_t offset, HRESULT code, std::u16string reason) {
  ParseFailure failure;
  failure.code = code;
  failure.reason = std::move(reason);
  // An offset past the end, as for a missing top-level element, is clamped to the text length.
  offset = std::min(offset, text.size());
  std::size_t lineStart = 0;
  failure.line = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    const bool lineBreak = text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    if (!lineBreak) continue;
    ++failure.line;
    lineStart = i + 1;
  }
  // The column is 1-based and counted in UTF-16 units, so on a line "é<" an error at the '<' (byte
  // 2) gets linepos 2.
  failure.linepos = static_cast<LONG>(Utf8ToUtf16(text.substr(lineStart, offset - lineStart)).size()) + 1;
  std::size_t lineEnd = text.find_first_of("\r\n", offset);
  if (lineEnd == std::string_view::npos) lineEnd = text.size();
  std::size_t shownStart = lineStart;
  std::size_t shownEnd = lineEnd;
  // A line over the limit is shown as a window of up to 512 bytes on each side of the offset. For
  // offset 2000 on a 5000-byte line starting at 0, the window is 1488 to 2512 before the boundary
  // adjustment.
  if (lineEnd - lineStart > kSourceLineLimit) {
    // The inner min keeps offset minus 512 from wrapping below zero when the offset is near the
    // start.
    shownStart = std::max(lineStart, offset - std::min(offset, kSourceLineLimit / 2));
    shownEnd = std::min(lineEnd, offset + kSourceLineLimit / 2);
    // Cut at character boundaries.
    while (shownStart > lineStart && (static_cast<unsigned char>(text[shownStart]) & 0xC0) == 0x80) --shownStart;
    while (shownEnd < lineEnd && (static_cast<unsigned char>(text[shownEnd]) & 0xC0) == 0x80) ++shownEnd;
  }
  failure.srcText = Utf8ToUtf16(text.substr(shownStart, shownEnd - shownStart));
  return failure;
}

ParsedDocument ParseDocument(std::string_view text, bool preserveWhiteSpace) {
  // A UTF-8 byte order mark is dropped first, so every reported offset, line and column counts
  // from the byte after it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  ParsedDocument parsed;
  if (const std::size_t bad = FindInvalidCharacter(text); bad != std::string_view::npos) {
    parsed.failure = FailureAt(text, bad, kXmlNotWellFormed, u"An invalid character was found in the text.");
    return parsed;
  }
  auto tree = std::make_shared<pugi::xml_document>();
  const unsigned options = kParseOptions | (preserveWhiteSpace ? pugi::parse_ws_pcdata : 0u);
  const pugi::xml_parse_result result = tree->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  // Running out of memory is thrown rather than reported as a parse failure.
  if (result.status == pugi::status_out_of_memory) throw std::bad_alloc();
  if (!result) {
    parsed.failure =
        FailureAt(text, static_cast<std::size_t>(result.offset), kXmlNotWellFormed, ReasonFor(result.status));
    return parsed;
  }
  // Content checks run only when the top-level structure passed. When either fails, tree is never
  // stored in parsed and is released when the function returns.
  std::optional<Problem> problem = CheckTopLevel(*tree, text.size());
  if (!problem) problem = CheckContent(*tree);
  if (problem) {
    parsed.failure = FailureAt(text, problem->offset, kXmlNotWellFormed, std::move(problem->reason));
    return parsed;
  }
  parsed.tree = std::move(tree);
  return parsed;
}

}  // namespace norva::xml
