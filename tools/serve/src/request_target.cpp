// Mapping request paths to files.
#include "request_target.h"

#include <sys/stat.h>

#include "content_types.h"

namespace norva::serve {
namespace {

using Kind = RequestTarget::Kind;

// Tried in this order for a folder request, and the first name that resolves to something other
// than a folder wins, so a folder holding both index.asp and index.html is answered with the page.
constexpr std::string_view kIndexNames[] = {"index.asp", "index.html", "index.htm"};

// Calls check(segment) for each segment of a path; false as soon as one fails.
template <class Check>
bool EverySegment(std::string_view path, Check&& check) {
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // The end > start test skips empty segments, so "/a//b/" checks only "a" and "b". This is why
    // callers may read segment.front() without a length check.
    if (end > start && !check(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool IsHidden(std::string_view path) {
  // A path is hidden when any segment starts with '.', e.g. "/x/.git/config".
  return !EverySegment(path, [](std::string_view segment) { return segment.front() != '.'; });
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only ASCII A to Z; every other byte is compared as it is.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Never served as a file: includes and the application script.
bool IsServerSource(std::string_view virtualPath) {
  // Callers check both the requested name and the real path, so a link named note.txt that leads
  // to a .inc file is still refused.
  const std::string extension = LowerExtensionOf(virtualPath);
  return extension == "inc" || extension == "asa" || SameNoCase(virtualPath, "/global.js");
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a folder counts as a folder. A path that cannot be examined
  // counts as no folder.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

RequestTarget Refused(Kind kind) { return RequestTarget{kind, {}, {}}; }

RequestTarget Classify(const SitePaths& site, std::string virtualPath, std::string physical) {
  // Cuts as many characters as Root() has, so the checks see only the part inside the site. For
  // example, root "/srv/site" and "/srv/site/a/.b" give "/a/.b". A root of "/" cuts nothing and
  // keeps the leading slash.
  const std::string_view realInside = std::string_view(physical).substr(site.Root() == "/" ? 0 : site.Root().size());
  if (IsHidden(realInside) || IsServerSource(virtualPath) || IsServerSource(realInside))
    return Refused(Kind::kNotFound);
  // Whether the target is a page is decided by the requested name.
  if (LowerExtensionOf(virtualPath) == "asp")
    return RequestTarget{Kind::kPage, std::move(virtualPath), std::move(physical)};
  // A non-.asp name whose real file is .asp is refused, so the page source is never sent as a
  // static file.
  if (LowerExtensionOf(realInside) == "asp") return Refused(Kind::kNotFound);
  return RequestTarget{Kind::kStaticFile, std::move(virtualPath), std::move(physical)};
}

}  // namespace

RequestTarget ResolveRequestTarget(const SitePaths& site, std::string_view urlPath) {
  // The explicit length 2 puts the NUL into the search set; without it the literal would stop at
  // that NUL.
  if (urlPath.empty() || urlPath.front() != '/' ||
      urlPath.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
    return Refused(Kind::kForbidden);
  }
  // ".." is refused on the raw URL before Normalize runs, even where the result would stay inside
  // the site.
  if (!EverySegment(urlPath, [](std::string_view segment) { return segment != ".."; }))
    return Refused(Kind::kForbidden);
  if (IsHidden(urlPath)) return Refused(Kind::kNotFound);
  std::string virtualPath;
  if (!SitePaths::Normalize(urlPath, "/", &virtualPath)) return Refused(Kind::kForbidden);
  std::string physical;
  if (!site.ResolveExisting(virtualPath, &physical)) return Refused(Kind::kNotFound);
  if (!IsDirectory(physical)) {
    // A trailing slash after a file name does not match a file.
    if (urlPath.back() == '/') return Refused(Kind::kNotFound);
    return Classify(site, std::move(virtualPath), std::move(physical));
  }
  if (urlPath.back() != '/') return Refused(Kind::kFolderWithoutSlash);
  // The root already ends in a slash, so "/" gives "/index.asp" and "/docs" gives
  // "/docs/index.asp".
  const std::string folder = virtualPath == "/" ? std::string("/") : virtualPath + "/";
  for (std::string_view index : kIndexNames) {
    std::string indexPath = folder + std::string(index);
    std::string indexPhysical;
    if (site.ResolveExisting(indexPath, &indexPhysical) && !IsDirectory(indexPhysical)) {
      return Classify(site, std::move(indexPath), std::move(indexPhysical));
    }
  }
  // A folder without an index file is refused rather than listed.
  return Refused(Kind::kForbidden);
}

}  // namespace norva::serve
