// Virtual paths ("/folder/page.asp") of a served folder and the files they
// name. Nothing outside the folder is ever reached: ".." cannot climb above
// it and a file whose real path (links followed) lies outside is refused.
#pragma once

#include <string>
#include <string_view>

namespace norva::serve {

class SitePaths {
 public:
  // root must name an existing directory; false otherwise.
  bool Open(const std::string& root);

  // The real path of the served folder, without a trailing '/'.
  const std::string& Root() const { return root_; }

  // Resolves path against baseFolder (a normalized virtual folder, used when
  // path does not start with '/' or '\'): backslashes count as '/', "." and
  // ".." segments are applied and repeated slashes collapse. The result
  // starts with '/' and has no trailing '/' (the root is "/"). False for a NUL character or a ".." above the root.
  static bool Normalize(std::string_view path, std::string_view baseFolder, std::string* normalized);

  // The folder of a normalized virtual path, ending with '/': "/a/b.asp" -> "/a/".
  static std::string FolderOf(std::string_view virtualPath);

  // Where a normalized virtual path lies on disk (whether or not it exists).
  std::string PhysicalPath(std::string_view virtualPath) const;

  // The real path of an existing file or directory named by a normalized
  // virtual path; false when it is missing or its real path leaves the root.
  bool ResolveExisting(std::string_view virtualPath, std::string* physical) const;

 private:
  std::string root_;
};

}  // namespace norva::serve
