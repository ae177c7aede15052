// Character set names (as in Content-Type headers) and the code pages that
// encode them.
#pragma once

#include <norva/types.h>

#include <string>
#include <string_view>

namespace norva::serve {

// The code page of a charset name (case-insensitive); 0 when unknown.
UINT CodePageOfCharset(std::u16string_view charset);

// The usual charset name of a code page; empty when it has none.
std::u16string CharsetOfCodePage(UINT codePage);

}  // namespace norva::serve
