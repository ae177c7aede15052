// The <%@ ... %> directive at the top of a page.
#pragma once

#include <norva/types.h>

#include <string>
#include <string_view>

namespace norva::serve {

struct PageDirective {
  UINT codePage = 0;  // 0 when the directive names none
};

// Parses the text between "<%@" and "%>": Name=Value attributes separated by
// blanks, values optionally quoted. Language must be JScript, JavaScript or
// ECMAScript; CodePage a supported code page; EnableSessionState and LCID
// are accepted and have no effect. Anything else fails with a message.
bool ParseDirective(std::string_view text, PageDirective* directive, std::string* message);

}  // namespace norva::serve
