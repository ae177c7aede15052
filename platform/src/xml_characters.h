// The characters and names XML 1.0 allows, over UTF-8 text.
#pragma once

#include "utf8.h"

#include <string>
#include <string_view>

namespace norva::xml {

using utf8::AppendUtf8;
using utf8::kBadSequence;
using utf8::NextCodePoint;

// A character XML 1.0 allows in a document (the Char production).
constexpr bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}
constexpr bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A Name: the names of elements, attributes and processing instruction targets.
bool IsXmlName(std::string_view name);
bool IsWhitespaceOnly(std::string_view text);

// The offset of the first byte that is not an allowed character in
// well-formed UTF-8, or npos.
std::size_t FindInvalidCharacter(std::string_view text);

}  // namespace norva::xml
