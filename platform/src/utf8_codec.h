// UTF-8 <-> UTF-16 for code page 65001, with Windows' handling of bad input.
#pragma once

#include <norva/types.h>

#include <string>
#include <string_view>

namespace norva::codepage {

// Each maximal ill-formed subsequence becomes one U+FFFD, or the conversion
// fails with ERROR_NO_UNICODE_TRANSLATION when failOnInvalid is set.
DWORD DecodeUtf8(std::string_view bytes, bool failOnInvalid, std::u16string* text);

// A lone surrogate becomes U+FFFD's bytes, or the conversion fails with
// ERROR_NO_UNICODE_TRANSLATION when failOnInvalid is set.
DWORD EncodeUtf8(std::u16string_view text, bool failOnInvalid, std::string* bytes);

}  // namespace norva::codepage
