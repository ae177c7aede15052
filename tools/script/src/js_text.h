// Duktape's string form, CESU-8: UTF-8 in which each UTF-16 unit is encoded
// alone, so a character outside the BMP is two 3-byte sequences (its
// surrogates). Strings pushed from C may also hold 4-byte UTF-8 sequences;
// decoding accepts both.
#pragma once

#include <string>
#include <string_view>

namespace norva::script::detail {

// Invalid bytes become U+FFFD.
std::u16string DecodeCesu8(std::string_view bytes);
std::string EncodeCesu8(std::u16string_view text);

}  // namespace norva::script::detail
