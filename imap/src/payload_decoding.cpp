// Base64 and Q decoding of encoded-word payloads.
#include "payload_decoding.h"

#include <cstdint>

namespace norva::imap {
namespace {

// A full group is four characters of six bits each: 24 bits, giving three bytes.
constexpr int kBase64GroupCharacters = 4;
constexpr int kBitsPerBase64Character = 6;

// The alphabet A–Z, a–z, 0–9, "+", "/" maps in order to 0 through 63. A result of -1 marks a byte
// the decoder skips.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAsciiLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The byte an escape names: its two characters read as a hexadecimal number
// up to the first character that is not a hexadecimal digit.
char EscapedByte(std::string_view pair) {
  // For example, "4F" gives 0x4F and "4g" gives 4. A pair cut short at the end of the text holds
  // one character, so "A" alone gives 10.
  unsigned value = 0;
  for (char c : pair) {
    const int digit = HexDigitValue(c);
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<char>(value);
}

// The top ⌊6n/8⌋ bytes of the 6n bits that n gathered characters hold.
void EmitBase64Group(std::uint32_t bits, int gathered, std::string* output) {
  // Four characters make 24 bits, shifted out as three bytes by 16, 8 and 0. Three make 18 bits,
  // giving two bytes by 10 and 2 and dropping the low 2 bits. One makes 6 bits and no byte.
  const int bitCount = gathered * kBitsPerBase64Character;
  for (int byteIndex = 0; byteIndex < bitCount / 8; ++byteIndex)
    output->push_back(static_cast<char>((bits >> (bitCount - 8 * (byteIndex + 1))) & 0xFF));
}

}  // namespace

bool Base64Decode(std::string_view text, std::string* output) {
  if (!output) return false;
  std::uint32_t bits = 0;
  int gathered = 0;
  for (char c : text) {
    const int value = Base64Value(c);
    if (value < 0) continue;
    bits = (bits << kBitsPerBase64Character) | static_cast<std::uint32_t>(value);
    if (++gathered < kBase64GroupCharacters) continue;
    EmitBase64Group(bits, gathered, output);
    bits = 0;
    gathered = 0;
  }
  // Emits the leftover of fewer than four characters; with none gathered it adds nothing.
  EmitBase64Group(bits, gathered, output);
  return true;
}

bool QuotedPrintableDecode(std::string_view text, std::string* output) {
  if (!output) return false;
  // Remembered so that a failure can cut the output back to what it held before this call.
  const std::size_t start = output->size();
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '=') {
      if (i + 1 < text.size() && IsAsciiLetterOrDigit(text[i + 1])) {
        output->push_back(EscapedByte(text.substr(i + 1, 2)));
        // Three bytes are skipped even when the text ends sooner; that simply ends the loop.
        i += 3;
        continue;
      }
      if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
        i += 3;
        continue;
      }
      output->resize(start);
      return false;
    }
    if (c != '\r' && c != '\n') output->push_back(c == '_' ? ' ' : c);
    ++i;
  }
  return true;
}

}  // namespace norva::imap
