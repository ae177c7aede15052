// What a request path names in the served folder: a page, a static file, a
// folder to be asked for with its trailing slash, or something refused.
// Refused are paths with "..", backslashes or NUL, anything whose name or
// real path has a segment starting with '.', global.js, include files (.inc,
// .asa) and .asp sources reached under another name through a link.
#pragma once

#include <norva/serve/site_paths.h>

#include <string>
#include <string_view>

namespace norva::serve {

struct RequestTarget {
  enum class Kind { kPage, kStaticFile, kFolderWithoutSlash, kForbidden, kNotFound };
  Kind kind = Kind::kNotFound;
  std::string virtualPath;   // of the page or file
  std::string physicalPath;  // its real path
};

// urlPath is the decoded path of the request URL.
RequestTarget ResolveRequestTarget(const SitePaths& site, std::string_view urlPath);

}  // namespace norva::serve
