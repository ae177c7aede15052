// The UTF-8 codec of code page 65001. Invalid input is replaced one maximal
// ill-formed subsequence at a time (the longest prefix of a well-formed
// sequence), which is how the Windows converter and ICU both count
// replacement characters.
#include "utf8_codec.h"

#include "utf8.h"

namespace norva::codepage {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

DWORD DecodeUtf8(std::string_view bytes, bool failOnInvalid, std::u16string* text) {
  text->clear();
  text->reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const char32_t codePoint = utf8::NextCodePoint(bytes, &pos);
    if (codePoint != utf8::kBadSequence) {
      utf8::AppendUtf16(text, codePoint);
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
      utf8::AppendUtf8(bytes, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      if (failOnInvalid) return ERROR_NO_UNICODE_TRANSLATION;
      unit = kReplacement;
    }
    utf8::AppendUtf8(bytes, unit);
  }
  return ERROR_SUCCESS;
}

}  // namespace norva::codepage
