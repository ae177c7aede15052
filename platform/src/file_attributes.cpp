// The mapping of file modes and names onto Win32 attributes (see norva/files.h).
#include "file_attributes.h"

#include <norva/files.h>

namespace norva::files {

// Only the owner's write bit counts, so a file with mode 0644 is writable and one with 0444 is
// read-only; a symbolic link is never read-only, whatever its own mode bits say.
bool IsReadOnly(const struct stat& status) { return !S_ISLNK(status.st_mode) && (status.st_mode & S_IWUSR) == 0; }

// For example ".profile" is hidden, while "." fails the size test and ".." is excluded by name.
bool IsHiddenName(std::string_view name) { return name.size() > 1 && name[0] == '.' && name != ".."; }

DWORD AttributesFromStat(const struct stat& status, std::string_view name) {
  DWORD attributes = 0;
  if (S_ISDIR(status.st_mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else {
    attributes |= FILE_ATTRIBUTE_ARCHIVE;
    // Because the status comes from lstat, a link to a directory is not S_ISDIR; it gets ARCHIVE
    // plus REPARSE_POINT, never DIRECTORY.
    if (S_ISLNK(status.st_mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  }
  if (IsReadOnly(status)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (IsHiddenName(name)) attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes;
}

std::string_view FinalName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace norva::files
