// UTF-8 <-> UTF-16 for code page 65001, with Windows' handling of bad input.
// Each conversion runs in two passes that build nothing but the result: one
// that measures, one that writes into the caller's buffer.
#pragma once

#include <norva/types.h>

#include <string>
#include <string_view>

namespace norva::codepage {

// The UTF-16 units bytes decode to. Each maximal ill-formed subsequence
// becomes one U+FFFD, or, when failOnInvalid is set, the result is
// ERROR_NO_UNICODE_TRANSLATION in *error and the count 0.
std::size_t MeasureUtf8Decoding(std::string_view bytes, bool failOnInvalid, DWORD* error);
// Writes the units MeasureUtf8Decoding counted (out has room for them).
void DecodeUtf8Into(std::string_view bytes, char16_t* out);

// The bytes text encodes to. A lone surrogate becomes U+FFFD's bytes, or,
// when failOnInvalid is set, ERROR_NO_UNICODE_TRANSLATION and 0.
std::size_t MeasureUtf8Encoding(std::u16string_view text, bool failOnInvalid, DWORD* error);
// Writes the bytes MeasureUtf8Encoding counted (out has room for them).
void EncodeUtf8Into(std::u16string_view text, char* out);

// Both passes into a string.
DWORD DecodeUtf8(std::string_view bytes, bool failOnInvalid, std::u16string* text);
DWORD EncodeUtf8(std::u16string_view text, bool failOnInvalid, std::string* bytes);

}  // namespace norva::codepage
