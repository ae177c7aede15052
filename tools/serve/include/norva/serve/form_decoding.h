// Decoding of URL-encoded text: query strings, form bodies
// (application/x-www-form-urlencoded) and cookie headers. The results are
// bytes; the caller decodes them with the page's code page.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norva::serve {

using NameValueList = std::vector<std::pair<std::string, std::string>>;

// Replaces %XX by its byte and, when plusIsSpace, '+' by a space. A '%' not
// followed by two hexadecimal digits stays as it is.
std::string PercentDecode(std::string_view text, bool plusIsSpace);

// "a=1&b=2&a=3" -> (a,1) (b,2) (a,3), names and values decoded, in order.
// Empty pieces ("&&") are skipped; a piece without '=' has an empty value.
NameValueList ParseUrlEncoded(std::string_view text);

// "a=1; b=x%20y" -> (a,1) (b,x y): pairs separated by ';', blanks around
// names and values trimmed, a value's surrounding double quotes dropped,
// values percent-decoded ('+' as space).
NameValueList ParseCookieHeader(std::string_view header);

}  // namespace norva::serve
