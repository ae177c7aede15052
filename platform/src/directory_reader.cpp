// Directory listing over opendir/readdir. Entries are examined with lstat so
// that a link to a directory is reported as a file and a recursive walk never
// leaves the tree it started in.
#include <norva/files.h>

#include "file_attributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>

namespace norva {
namespace {

// Skips the entries for the directory itself and its parent, so a recursive walk does not revisit
// them.
bool IsDotOrDotDot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

}  // namespace

DWORD DirectoryReader::Open(const std::string& directory) {
  directory_.reset(opendir(directory.c_str()));
  // On failure nothing is open, so a later Next returns ERROR_INVALID_HANDLE.
  if (!directory_) return Win32ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

DWORD DirectoryReader::Next(DirectoryEntry* entry) {
  if (entry == nullptr) return ERROR_INVALID_PARAMETER;
  if (!directory_) return ERROR_INVALID_HANDLE;
  for (;;) {
    // readdir returns null both at the end and on error. Clearing errno first is the only way to
    // tell them apart.
    errno = 0;
    const dirent* item = readdir(directory_.get());
    if (item == nullptr) return errno == 0 ? ERROR_NO_MORE_FILES : Win32ErrorFromErrno(errno);
    if (IsDotOrDotDot(item->d_name)) continue;
    struct stat status{};
    // The lookup is relative to the open stream's own descriptor, so it reads the directory being
    // listed even if its path has since changed. AT_SYMLINK_NOFOLLOW examines the link itself.
    if (fstatat(dirfd(directory_.get()), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed since the directory was read
      return Win32ErrorFromErrno(errno);
    }
    try {
      entry->name = item->d_name;
    } catch (const std::bad_alloc&) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    // Only regular files report a size. Directories, links and devices report 0.
    entry->size = S_ISREG(status.st_mode) ? static_cast<ULONGLONG>(status.st_size) : 0;
    entry->attributes = files::AttributesFromStat(status, entry->name);
    return ERROR_SUCCESS;
  }
}

DWORD ListDirectory(const std::string& directory, std::vector<DirectoryEntry>* entries) {
  if (entries == nullptr) return ERROR_INVALID_PARAMETER;
  DirectoryReader reader;
  DWORD error = reader.Open(directory);
  if (error != ERROR_SUCCESS) return error;
  try {
    // Entries are gathered locally, so *entries changes only when the whole listing succeeds.
    std::vector<DirectoryEntry> found;
    DirectoryEntry entry;
    while ((error = reader.Next(&entry)) == ERROR_SUCCESS) found.push_back(entry);
    if (error != ERROR_NO_MORE_FILES) return error;
    // Sorting by name with operator< makes the result independent of the order readdir returns.
    std::sort(found.begin(), found.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    *entries = std::move(found);
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace norva
