// Reading, checking and writing the pseudo-attributes of an XML declaration.
#include "xml_declaration.h"

#include <new>
#include <utility>
#include <vector>

#include "xml_characters.h"

namespace norva::xml {
namespace {

using PseudoAttributes = std::vector<std::pair<std::string_view, std::string_view>>;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Accepts "1." followed by one or more digits, such as "1.0" or "1.10"; "1." alone is too short
// and "2.0" fails the prefix.
bool IsVersion(std::string_view v) {
  if (v.size() < 3 || v.substr(0, 2) != "1.") return false;
  for (char c : v.substr(2))
    if (!IsAsciiDigit(c)) return false;
  return true;
}

// The name must start with a letter, then use letters, digits, '.', '_' or '-': "UTF-8" passes,
// "8bit" does not.
bool IsEncodingName(std::string_view v) {
  if (v.empty() || !IsAsciiLetter(v[0])) return false;
  for (char c : v)
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// next only moves forward through kOrder, so names must come in the order version, encoding,
// standalone, each at most once; a repeated or out-of-order name runs next past the end and fails.
bool FollowsDeclarationRules(const PseudoAttributes& attributes) {
  static constexpr std::string_view kOrder[] = {"version", "encoding", "standalone"};
  std::size_t next = 0;
  for (const auto& [name, value] : attributes) {
    while (next < std::size(kOrder) && kOrder[next] != name) ++next;
    if (next == std::size(kOrder)) return false;
    if (name == "version" && !IsVersion(value)) return false;
    if (name == "encoding" && !IsEncodingName(value)) return false;
    if (name == "standalone" && value != "yes" && value != "no") return false;
    ++next;
  }
  // encoding and standalone are optional, but version must be present and first, so an empty list
  // is rejected.
  return !attributes.empty() && attributes.front().first == "version";
}

void SkipSpace(std::string_view text, std::size_t* position) {
  while (*position < text.size() && IsXmlSpace(text[*position])) ++*position;
}

// Pairs are stored as views into text, so text must outlive attributes; names are ASCII letters
// only.
bool ParsePseudoAttributes(std::string_view text, PseudoAttributes* attributes) {
  std::size_t position = 0;
  SkipSpace(text, &position);
  while (position < text.size()) {
    const std::size_t nameStart = position;
    while (position < text.size() && IsAsciiLetter(text[position])) ++position;
    const std::string_view name = text.substr(nameStart, position - nameStart);
    SkipSpace(text, &position);
    // A missing name or '=' fails the whole parse, as in "version 1.0".
    if (name.empty() || position >= text.size() || text[position] != '=') return false;
    ++position;
    SkipSpace(text, &position);
    if (position >= text.size() || (text[position] != '"' && text[position] != '\'')) return false;
    const char quote = text[position++];
    // The value ends at the next matching quote, so a value in single quotes may contain double
    // quotes and the reverse.
    const std::size_t end = text.find(quote, position);
    if (end == std::string_view::npos) return false;
    attributes->emplace_back(name, text.substr(position, end - position));
    position = end + 1;
    // Pairs must be separated by whitespace, so version="1.0"encoding="x" fails here.
    if (position < text.size() && !IsXmlSpace(text[position])) return false;
    SkipSpace(text, &position);
  }
  return true;
}

}  // namespace

// Values are always written in double quotes. With kUtf8, version 1.0 with encoding ISO-8859-1
// gives version="1.0" encoding="UTF-8"; with kOmit the encoding pair is dropped and the others
// keep their order.
std::string DeclarationData(pugi::xml_node declaration, DeclaredEncoding encoding) {
  std::string data;
  for (pugi::xml_attribute a : declaration.attributes()) {
    std::string_view value = a.value();
    if (std::string_view(a.name()) == "encoding") {
      if (encoding == DeclaredEncoding::kOmit) continue;
      if (encoding == DeclaredEncoding::kUtf8) value = "UTF-8";
    }
    if (!data.empty()) data += ' ';
    data.append(a.name()).append("=\"").append(value).append("\"");
  }
  return data;
}

bool SetDeclarationData(pugi::xml_node declaration, std::string_view data) {
  PseudoAttributes attributes;
  // Both checks finish before any attribute is removed, so invalid data leaves the declaration
  // unchanged.
  if (!ParsePseudoAttributes(data, &attributes) || !FollowsDeclarationRules(attributes)) return false;
  while (declaration.first_attribute()) declaration.remove_attribute(declaration.first_attribute());
  for (const auto& [name, value] : attributes) {
    pugi::xml_attribute a = declaration.append_attribute(std::string(name).c_str());
    // A failed append or set after the old attributes are gone is reported by throwing bad_alloc.
    if (!a || !a.set_value(std::string(value).c_str())) throw std::bad_alloc();
  }
  return true;
}

bool IsValidDeclaration(pugi::xml_node declaration) {
  PseudoAttributes attributes;
  // The attributes the node holds now are checked by the same rules that SetDeclarationData
  // applies to text.
  for (pugi::xml_attribute a : declaration.attributes()) attributes.emplace_back(a.name(), a.value());
  return FollowsDeclarationRules(attributes);
}

}  // namespace norva::xml
