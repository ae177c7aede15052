// HTML and URL encoding of page text.
#pragma once

#include <string>
#include <string_view>

namespace norva::serve {

// &, <, >, " and ' as character references.
std::u16string HtmlEncode(std::u16string_view text);
std::string HtmlEncode(std::string_view utf8);

// Letters, digits and "-_.~" stay, a space becomes '+', every other byte %XX.
std::string UrlEncode(std::string_view bytes);

}  // namespace norva::serve
