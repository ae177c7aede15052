// The UTF-8 codec of code page 65001. Invalid input is replaced one maximal
// ill-formed subsequence at a time (the longest prefix of a well-formed
// sequence), which is how the Windows converter and ICU both count
// replacement characters. Runs of ASCII, the bulk of mail and form text,
// are taken eight bytes at a time.
#include "utf8_codec.h"

#include "utf8.h"

#include <cstring>

namespace norva::codepage {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The length of the run of ASCII bytes starting at pos.
std::size_t AsciiRun(std::string_view bytes, std::size_t pos) {
  const std::size_t start = pos;
  // Tests eight bytes per step. memcpy reads them without alignment demands, and the mask picks
  // the top bit of each byte, which is set only in non-ASCII bytes. A run of 11 ASCII bytes takes
  // one word step and three single steps.
  while (pos + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + pos, 8);
    if (word & 0x8080808080808080ull) break;
    pos += 8;
  }
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  return pos - start;
}

}  // namespace

// Walks the input with the same steps as DecodeUtf8Into, so the count it returns is exactly the
// number of units that function writes.
std::size_t MeasureUtf8Decoding(std::string_view bytes, bool failOnInvalid, DWORD* error) {
  *error = ERROR_SUCCESS;
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t ascii = AsciiRun(bytes, pos);
    units += ascii;
    pos += ascii;
    if (pos >= bytes.size()) break;
    const char32_t codePoint = utf8::NextCodePoint(bytes, &pos);
    if (codePoint == utf8::kBadSequence && failOnInvalid) {
      *error = ERROR_NO_UNICODE_TRANSLATION;
      return 0;
    }
    // kBadSequence is itself above 0x10000, so it is excluded first; it stands for one U+FFFD
    // unit, while a supplementary code point needs a surrogate pair.
    units += codePoint != utf8::kBadSequence && codePoint >= 0x10000 ? 2 : 1;
  }
  return units;
}

void DecodeUtf8Into(std::string_view bytes, char16_t* out) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t ascii = AsciiRun(bytes, pos);
    for (std::size_t i = 0; i < ascii; ++i) *out++ = static_cast<unsigned char>(bytes[pos + i]);
    pos += ascii;
    if (pos >= bytes.size()) break;
    char32_t codePoint = utf8::NextCodePoint(bytes, &pos);
    // Replacing before the 0x10000 test keeps a bad sequence from being written as a surrogate
    // pair.
    if (codePoint == utf8::kBadSequence) codePoint = kReplacement;
    if (codePoint >= 0x10000) {
      codePoint -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (codePoint >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(codePoint);
    }
  }
}

std::size_t MeasureUtf8Encoding(std::u16string_view text, bool failOnInvalid, DWORD* error) {
  *error = ERROR_SUCCESS;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      bytes += 4;
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      if (failOnInvalid) {
        *error = ERROR_NO_UNICODE_TRANSLATION;
        return 0;
      }
      // A lone surrogate will be written as U+FFFD, which takes three bytes.
      bytes += 3;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// Must agree with MeasureUtf8Encoding case by case, since out has room only for the bytes counted
// there.
void EncodeUtf8Into(std::u16string_view text, char* out) {
  std::string encoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      *out++ = static_cast<char>(unit);
      continue;
    }
    char32_t codePoint = unit;
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Example D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      codePoint = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      codePoint = kReplacement;
    }
    // One scratch string is reused for each non-ASCII code point; ASCII units are written directly
    // above.
    encoded.clear();
    utf8::AppendUtf8(&encoded, codePoint);
    std::memcpy(out, encoded.data(), encoded.size());
    out += encoded.size();
  }
}

// On failure the output string is left as it was; on success it is resized to the measured count
// and filled in place.
DWORD DecodeUtf8(std::string_view bytes, bool failOnInvalid, std::u16string* text) {
  DWORD error = ERROR_SUCCESS;
  const std::size_t units = MeasureUtf8Decoding(bytes, failOnInvalid, &error);
  if (error != ERROR_SUCCESS) return error;
  text->resize(units);
  DecodeUtf8Into(bytes, text->data());
  return ERROR_SUCCESS;
}

DWORD EncodeUtf8(std::u16string_view text, bool failOnInvalid, std::string* bytes) {
  DWORD error = ERROR_SUCCESS;
  const std::size_t size = MeasureUtf8Encoding(text, failOnInvalid, &error);
  if (error != ERROR_SUCCESS) return error;
  bytes->resize(size);
  EncodeUtf8Into(text, bytes->data());
  return ERROR_SUCCESS;
}

}  // namespace norva::codepage
