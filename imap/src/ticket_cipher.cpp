// TEA with 32 cycles on (y, z) word pairs, chained to the previous plaintext
// block, and the hexadecimal text form of the enciphered blocks.
#include "ticket_cipher.h"

#include <norva/codepage.h>

#include <algorithm>

namespace norva::imap {
namespace {

// Added to the round sum once per cycle when enciphering and taken off again when deciphering.
constexpr std::uint32_t kDelta = 0x9E3779B9;
constexpr std::uint32_t kDecipherStartSum = 0xC6EF3720;  // kDelta × 32, modulo 2^32
constexpr int kCycles = 32;
constexpr std::size_t kBlockBytes = 8;
constexpr std::size_t kWordDigits = 8;

// Bytes 01 02 03 04 give the word 0x04030201.
std::uint32_t LoadLittleEndian(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
         (std::uint32_t{bytes[3]} << 24);
}

// Writes the low byte first, the inverse of LoadLittleEndian.
void AppendLittleEndian(std::uint32_t word, std::string* bytes) {
  for (int shift = 0; shift < 32; shift += 8) bytes->push_back(static_cast<char>((word >> shift) & 0xFF));
}

// Exactly 16 characters, each between 1 and 0x7F, so each fits in one byte when the key words are
// built; an embedded NUL also disables the cipher.
bool IsAsciiKey(std::u16string_view key) {
  return key.size() == kTicketKeyLength &&
         std::all_of(key.begin(), key.end(), [](char16_t c) { return c > 0 && c < 0x80; });
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The white-space set of the C locale: space, tab, LF, VT, FF and CR.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The word written in text[offset, offset + 8), read as the C library's
// unsigned base-16 conversion reads it. Characters past the end of the text
// do not take part; a group wholly past the end reads as 0. A negative
// number wraps around modulo 2^32, as the conversion's result does.
std::uint32_t ReadHexWord(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return 0;
  const std::string_view group = text.substr(offset, kWordDigits);
  std::size_t i = 0;
  while (i < group.size() && IsCSpace(group[i])) ++i;
  bool negative = false;
  if (i < group.size() && (group[i] == '+' || group[i] == '-')) {
    negative = group[i] == '-';
    ++i;
  }
  // The 0x prefix is skipped only when a hex digit follows it inside the group; otherwise "0x"
  // reads as 0 from its leading '0'.
  const bool hexPrefix = i + 2 < group.size() && group[i] == '0' && (group[i + 1] == 'x' || group[i + 1] == 'X') &&
                         HexDigitValue(group[i + 2]) >= 0;
  if (hexPrefix) i += 2;
  std::uint32_t value = 0;
  for (; i < group.size() && HexDigitValue(group[i]) >= 0; ++i)
    value = (value << 4) | static_cast<std::uint32_t>(HexDigitValue(group[i]));
  // "-0000001" reads as 1 and wraps to 0xFFFFFFFF.
  return negative ? 0u - value : value;
}

// Eight digits, most significant first: 0x1A becomes "0000001a".
void AppendHexWord(std::uint32_t word, std::u16string* text) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) text->push_back(kDigits[(word >> shift) & 0xF]);
}

}  // namespace

// A disabled cipher leaves key_ all zero and never uses it.
TicketCipher::TicketCipher(std::u16string_view key) : enabled_(IsAsciiKey(key)) {
  if (!enabled_) return;
  for (std::size_t word = 0; word < key_.size(); ++word) {
    unsigned char bytes[4];
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(key[word * 4 + i]);
    key_[word] = LoadLittleEndian(bytes);
  }
}

// Each cycle first advances sum, then updates y from z and z from the new y, with two key words
// each.
TicketCipher::Block TicketCipher::EncipherBlock(Block block) const {
  std::uint32_t y = block.y, z = block.z, sum = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    sum += kDelta;
    y += ((z << 4) + key_[0]) ^ (z + sum) ^ ((z >> 5) + key_[1]);
    z += ((y << 4) + key_[2]) ^ (y + sum) ^ ((y >> 5) + key_[3]);
  }
  return {y, z};
}

// Runs the cycles in reverse from the final sum, undoing z before y because enciphering changed y
// first.
TicketCipher::Block TicketCipher::DecipherBlock(Block block) const {
  std::uint32_t y = block.y, z = block.z, sum = kDecipherStartSum;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    z -= ((y << 4) + key_[2]) ^ (y + sum) ^ ((y >> 5) + key_[3]);
    y -= ((z << 4) + key_[0]) ^ (z + sum) ^ ((z >> 5) + key_[1]);
    sum -= kDelta;
  }
  return {y, z};
}

HRESULT TicketCipher::Encipher(std::u16string_view text, std::u16string* ticket) const {
  if (!ticket) return E_POINTER;
  ticket->clear();
  std::string bytes;
  if (const DWORD error = EncodeCodePage(CP_ACP, text, &bytes)) return HRESULT_FROM_WIN32(error);
  // A disabled cipher or text that converts to no bytes gives an empty ticket.
  if (!enabled_ || bytes.empty()) return S_OK;
  // Pads with zero bytes to a multiple of 8: 10 bytes become 16, and so 32 hexadecimal digits.
  bytes.resize((bytes.size() + kBlockBytes - 1) / kBlockBytes * kBlockBytes, '\0');
  ticket->reserve(bytes.size() * 2);
  // The chain starts at zero, so the first block is enciphered unchanged.
  Block chain;
  for (std::size_t offset = 0; offset < bytes.size(); offset += kBlockBytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    const Block plain{LoadLittleEndian(data), LoadLittleEndian(data + 4)};
    const Block cipher = EncipherBlock({plain.y ^ chain.y, plain.z ^ chain.z});
    AppendHexWord(cipher.y, ticket);
    AppendHexWord(cipher.z, ticket);
    chain = plain;
  }
  return S_OK;
}

HRESULT TicketCipher::Decipher(std::u16string_view ticket, std::u16string* plaintext) const {
  if (!plaintext) return E_POINTER;
  plaintext->clear();
  std::string text;
  if (const DWORD error = EncodeCodePage(CP_ACP, ticket, &text)) return HRESULT_FROM_WIN32(error);
  // The conversion keeps NULs, so the text is cut at the first one here.
  text.resize(std::min(text.size(), text.find('\0')));  // the ticket text ends at a NUL, as a C string does
  if (!enabled_ || text.size() <= 1) return S_OK;
  std::string bytes;
  Block chain;
  // offset counts plaintext bytes, two characters each; a 160-character ticket gives 80 bytes in
  // 10 blocks, and an odd last character is ignored.
  for (std::size_t offset = 0; offset < text.size() / 2; offset += kBlockBytes) {
    const std::size_t position = offset * 2;
    const Block cipher{ReadHexWord(text, position), ReadHexWord(text, position + kWordDigits)};
    const Block deciphered = DecipherBlock(cipher);
    // The XOR with the previous recovered plaintext block undoes Encipher's chaining, and that
    // block becomes the next chain.
    chain = {deciphered.y ^ chain.y, deciphered.z ^ chain.z};
    AppendLittleEndian(chain.y, &bytes);
    AppendLittleEndian(chain.z, &bytes);
  }
  // Drops Encipher's zero padding along with anything after the first zero byte; a plaintext of
  // only zeros ends here as empty text.
  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  if (bytes.empty()) return S_OK;
  if (const DWORD error = DecodeCodePage(CP_ACP, bytes, plaintext)) return HRESULT_FROM_WIN32(error);
  return S_OK;
}

}  // namespace norva::imap
