// The content type of a static file, from its extension.
#pragma once

#include <string>
#include <string_view>

namespace norva::serve {

// "text/css" for "site.css"; application/octet-stream for anything unknown.
std::string ContentTypeOf(std::string_view fileName);

// The file's extension in lower case, without the dot; empty when none.
std::string LowerExtensionOf(std::string_view fileName);

}  // namespace norva::serve
