// Character classes of XML 1.0 (fifth edition) over UTF-8 text.
#include "xml_characters.h"

namespace norva::xml {
namespace {

bool IsNameStartChar(char32_t c) {
  // A name cannot start with ASCII digits, '-' or '.', because those are accepted only by
  // IsNameChar.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool IsXmlName(std::string_view name) {
  // An empty name is rejected before decoding, so the first-character check always has a byte to
  // read.
  if (name.empty()) return false;
  std::size_t position = 0;
  // NextCodePoint advances position past each decoded sequence, so the loop ends at the end of
  // name; "a1" passes, while "1a" fails on its first character.
  if (!IsNameStartChar(NextCodePoint(name, &position))) return false;
  while (position < name.size()) {
    if (!IsNameChar(NextCodePoint(name, &position))) return false;
  }
  return true;
}

bool IsWhitespaceOnly(std::string_view text) {
  for (char c : text)
    if (!IsXmlSpace(c)) return false;
  // Empty text counts as whitespace only.
  return true;
}

std::size_t FindInvalidCharacter(std::string_view text) {
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t start = position;
    const auto byte = static_cast<unsigned char>(text[position]);
    // Bytes 0x20 to 0x7F are always allowed, so they skip decoding; control bytes and multi-byte
    // sequences are decoded and checked, which lets tab, LF and CR through but rejects 0x01.
    if (byte >= 0x20 && byte < 0x80) {
      ++position;
      continue;
    }
    // The offset returned is where the rejected sequence began, not where decoding stopped.
    if (!IsXmlChar(NextCodePoint(text, &position))) return start;
  }
  return std::string_view::npos;
}

}  // namespace norva::xml
