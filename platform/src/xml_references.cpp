// Character and predefined entity references.
#include "xml_references.h"

#include <norva/bstr.h>

#include "xml_characters.h"

namespace norva::xml {
namespace {

// The code point of "#123" or "#x7B"; 0 when malformed.
char32_t CharacterReference(std::string_view name) {
  // The name still carries its '#'. Only a lowercase 'x' marks hex, so "#X7B" fails on 'X'.
  // Example "#x7B": 7 * 16 + 11 = 123.
  const bool hex = name.size() > 1 && name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  // Eight digits at most keeps the value within 32 bits in either base.
  if (digits.empty() || digits.size() > 8) return 0;
  char32_t value = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0) return 0;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
  }
  return value;
}

// 0 stands for "not predefined"; the caller tests the result as a condition.
char PredefinedEntity(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  return 0;
}

// Returns false so callers can return its result directly.
bool Reject(std::size_t offset, std::u16string reason, ReferenceError* error) {
  error->offset = offset;
  error->reason = std::move(reason);
  return false;
}

}  // namespace

bool DecodeReferences(std::string_view raw, std::string* decoded, ReferenceError* error) {
  decoded->clear();
  decoded->reserve(raw.size());
  std::size_t position = 0;
  while (position < raw.size()) {
    const std::size_t ampersand = raw.find('&', position);
    // When no '&' remains, substr clamps the count npos - position, so the whole rest of raw is
    // copied before the loop ends.
    decoded->append(raw.substr(position, ampersand - position));
    if (ampersand == std::string_view::npos) break;
    const std::size_t semicolon = raw.find(';', ampersand + 1);
    // Without a ';' the name is empty, so such an '&' is not taken as a character or predefined
    // reference.
    const std::string_view name =
        semicolon == std::string_view::npos ? std::string_view() : raw.substr(ampersand + 1, semicolon - ampersand - 1);
    // Character references are tried first, then the five predefined names; any other well-formed
    // name is an undeclared entity, and anything else is a stray '&'. Each error offset is that of
    // the '&' within raw.
    if (!name.empty() && name[0] == '#') {
      const char32_t c = CharacterReference(name);
      if (!IsXmlChar(c)) return Reject(ampersand, u"Invalid character reference.", error);
      AppendUtf8(decoded, c);
    } else if (const char c = PredefinedEntity(name)) {
      decoded->push_back(c);
    } else if (IsXmlName(name)) {
      return Reject(ampersand,
                    u"Reference to the entity '" + Utf8ToUtf16(name) +
                        u"', which is not expanded: document type definitions are not processed.",
                    error);
    } else {
      return Reject(ampersand, u"A '&' must begin a character or entity reference; write '&amp;' for the character.",
                    error);
    }
    position = semicolon + 1;
  }
  return true;
}

}  // namespace norva::xml
