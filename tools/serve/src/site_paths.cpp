// Virtual paths of the served folder.
#include <norva/serve/site_paths.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace norva::serve {
namespace {

// realpath called with a null buffer returns memory from malloc, so it must go back through free;
// this deleter lets the unique_ptr below do that on both return paths.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// The real path of an existing file; empty when it cannot be resolved.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  return resolved ? std::string(resolved.get()) : std::string();
}

// True for the root itself or for a path under it at a segment boundary: with root "/srv/site",
// "/srv/site/a" passes but "/srv/sitex" fails, because the character after the prefix must be '/'.
// A root of "/" takes any absolute path.
bool IsWithin(const std::string& path, const std::string& root) {
  if (path == root) return true;
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

}  // namespace

// Keeps the resolved real path only when it names a directory; on any failure root_ is left as it
// was.
bool SitePaths::Open(const std::string& root) {
  std::string resolved = RealPath(root);
  struct stat info {};
  if (resolved.empty() || ::stat(resolved.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  root_ = std::move(resolved);
  return true;
}

// Joins a relative path onto baseFolder (or "/"), then rebuilds it from its segments. Example:
// "../b.asp" with base "/app/x/" becomes "/app/x//../b.asp", whose segments app, x, (".." drops
// x), b.asp give "/app/b.asp". A ".." with nothing left to drop fails instead of stopping at the
// root.
bool SitePaths::Normalize(std::string_view path, std::string_view baseFolder, std::string* normalized) {
  // A NUL byte is refused, since a C-string call would read the path only up to it.
  if (path.find('\0') != std::string_view::npos) return false;
  std::string joined;
  const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
  if (!absolute) joined.assign(baseFolder.empty() ? std::string_view("/") : baseFolder).push_back('/');
  joined.append(path);
  for (char& c : joined)
    if (c == '\\') c = '/';

  std::vector<std::string_view> segments;
  const std::string_view all(joined);
  std::size_t start = 0;
  // Using <= also handles the tail after the last slash, even when it is empty. Setting start to
  // size + 1 then ends the loop.
  while (start <= all.size()) {
    std::size_t end = all.find('/', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view segment = all.substr(start, end - start);
    if (segment == "..") {
      if (segments.empty()) return false;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string result;
  for (std::string_view segment : segments) result.append("/").append(segment);
  // When every segment cancels out, as in "a/..", the result is the root.
  if (result.empty()) result = "/";
  *normalized = std::move(result);
  return true;
}

// Keeps everything up to and including the last slash: "/app/x.asp" gives "/app/". Without a slash
// the answer is "/".
std::string SitePaths::FolderOf(std::string_view virtualPath) {
  const std::size_t slash = virtualPath.rfind('/');
  if (slash == std::string_view::npos) return "/";
  return std::string(virtualPath.substr(0, slash + 1));
}

// Plain text join with no resolving. A root of "/" adds nothing in front, so no double slash
// appears.
std::string SitePaths::PhysicalPath(std::string_view virtualPath) const {
  std::string path = root_ == "/" ? std::string() : root_;
  if (virtualPath.empty() || virtualPath[0] != '/') path.push_back('/');
  path.append(virtualPath);
  return path;
}

// The joined path is resolved first, so symlinks are followed. The match only counts when the real
// target still lies under root_. A missing file or a link leading out of the root fails.
bool SitePaths::ResolveExisting(std::string_view virtualPath, std::string* physical) const {
  std::string resolved = RealPath(PhysicalPath(virtualPath));
  if (resolved.empty() || !IsWithin(resolved, root_)) return false;
  *physical = std::move(resolved);
  return true;
}

}  // namespace norva::serve
