// The UTF-8 codec. Invalid input is replaced one maximal ill-formed subsequence
// at a time (the longest prefix of a well-formed sequence), which is how the
// Windows converter and ICU both count replacement characters.
#include "utf8_codec.h"

namespace norva::codepage {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The number of bytes of the sequence a lead byte starts (0: not a lead byte),
// and the range the second byte must fall in to exclude overlong forms,
// surrogates and values above U+10FFFF.
struct LeadByte {
  int length;
  unsigned char secondMin;
  unsigned char secondMax;
};

LeadByte DescribeLead(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

void AppendCodePoint(char32_t codePoint, std::u16string* text) {
  if (codePoint < 0x10000) {
    text->push_back(static_cast<char16_t>(codePoint));
    return;
  }
  codePoint -= 0x10000;
  text->push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
  text->push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
}

// Decodes the sequence starting at bytes[pos]; returns the number of bytes it
// spans (at least 1) and whether it was well formed.
std::size_t DecodeSequence(std::string_view bytes, std::size_t pos, char32_t* codePoint, bool* valid) {
  auto lead = static_cast<unsigned char>(bytes[pos]);
  LeadByte shape = DescribeLead(lead);
  *valid = false;
  if (shape.length == 0) return 1;
  char32_t value = lead & (0xFF >> (shape.length + 1));
  std::size_t consumed = 1;
  for (int i = 1; i < shape.length; ++i, ++consumed) {
    if (pos + consumed >= bytes.size()) return consumed;
    auto next = static_cast<unsigned char>(bytes[pos + consumed]);
    bool inRange = i == 1 ? next >= shape.secondMin && next <= shape.secondMax : IsContinuation(next);
    if (!inRange) return consumed;
    value = (value << 6) | (next & 0x3F);
  }
  *codePoint = value;
  *valid = true;
  return consumed;
}

void AppendUtf8(char32_t codePoint, std::string* bytes) {
  if (codePoint < 0x80) {
    bytes->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    bytes->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    bytes->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    bytes->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    bytes->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    bytes->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    bytes->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    bytes->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    bytes->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    bytes->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

DWORD DecodeUtf8(std::string_view bytes, bool failOnInvalid, std::u16string* text) {
  text->clear();
  text->reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[pos]);
    if (byte < 0x80) {
      text->push_back(byte);
      ++pos;
      continue;
    }
    char32_t codePoint = 0;
    bool valid = false;
    pos += DecodeSequence(bytes, pos, &codePoint, &valid);
    if (valid) {
      AppendCodePoint(codePoint, text);
      continue;
    }
    if (failOnInvalid) return ERROR_NO_UNICODE_TRANSLATION;
    text->push_back(kReplacement);
  }
  return ERROR_SUCCESS;
}

DWORD EncodeUtf8(std::u16string_view text, bool failOnInvalid, std::string* bytes) {
  bytes->clear();
  bytes->reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00), bytes);
      ++i;
      continue;
    }
    if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      if (failOnInvalid) return ERROR_NO_UNICODE_TRANSLATION;
      unit = kReplacement;
    }
    AppendUtf8(unit, bytes);
  }
  return ERROR_SUCCESS;
}

}  // namespace norva::codepage
