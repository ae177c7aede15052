// File attributes and the basic file and directory operations.
#include <norva/files.h>

#include "file_attributes.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace norva {
namespace {

constexpr mode_t kAllWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
// Includes the setuid, setgid and sticky bits as well as the permissions, so the chmod below keeps
// them unchanged.
constexpr mode_t kPermissionBits = 07777;

DWORD LastErrnoAsWin32() { return Win32ErrorFromErrno(errno); }

}  // namespace

// Uses lstat, so a link reports its own attributes rather than those of its target.
DWORD GetFileAttributesOf(const std::string& path, DWORD* attributes) {
  if (attributes == nullptr) return ERROR_INVALID_PARAMETER;
  struct stat status{};
  if (lstat(path.c_str(), &status) != 0) return LastErrnoAsWin32();
  *attributes = files::AttributesFromStat(status, files::FinalName(path));
  return ERROR_SUCCESS;
}

DWORD SetFileAttributesOf(const std::string& path, DWORD attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES) return ERROR_INVALID_PARAMETER;
  struct stat status{};
  if (lstat(path.c_str(), &status) != 0) return LastErrnoAsWin32();
  // A link has no attributes of its own; changing its target's mode through
  // it would reach outside the tree a caller is working on.
  if (S_ISLNK(status.st_mode)) return ERROR_SUCCESS;
  mode_t current = status.st_mode & kPermissionBits;
  // Setting read-only clears every write bit, so 0664 becomes 0444; clearing it adds back only the
  // owner's bit, so 0444 becomes 0644.
  mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (current & ~kAllWriteBits) : (current | S_IWUSR);
  // When nothing would change, no chmod is made at all.
  if (wanted == current) return ERROR_SUCCESS;
  if (chmod(path.c_str(), wanted) != 0) return LastErrnoAsWin32();
  return ERROR_SUCCESS;
}

DWORD DeleteFileAt(const std::string& path) {
  struct stat status{};
  if (lstat(path.c_str(), &status) != 0) return LastErrnoAsWin32();
  // Directories must go through RemoveDirectoryAt. A read-only file is refused here even where
  // unlink would succeed, because unlink depends only on the directory's permissions.
  if (S_ISDIR(status.st_mode) || files::IsReadOnly(status)) return ERROR_ACCESS_DENIED;
  if (unlink(path.c_str()) != 0) return LastErrnoAsWin32();
  return ERROR_SUCCESS;
}

DWORD CreateDirectoryAt(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return ERROR_SUCCESS;
  // A missing parent is returned as ERROR_PATH_NOT_FOUND directly rather than through
  // Win32ErrorFromErrno.
  if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
  return LastErrnoAsWin32();
}

DWORD RemoveDirectoryAt(const std::string& path) {
  if (rmdir(path.c_str()) == 0) return ERROR_SUCCESS;
  // The lstat below can overwrite errno, so it is saved first.
  int err = errno;
  struct stat status{};
  // ERROR_DIRECTORY is returned only when the entry itself exists and is not a directory. If lstat
  // fails or finds a directory, the ENOTDIR came from a component earlier in the path and goes
  // through the generic mapping.
  if (err == ENOTDIR && lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) return ERROR_DIRECTORY;
  // POSIX lets a file system report a non-empty directory as EEXIST.
  if (err == EEXIST) return ERROR_DIR_NOT_EMPTY;
  return Win32ErrorFromErrno(err);
}

DWORD GetFileSizeOf(const std::string& path, ULONGLONG* size) {
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  struct stat status{};
  // Unlike GetFileAttributesOf, this uses stat, so a link reports the size of its target.
  if (stat(path.c_str(), &status) != 0) return LastErrnoAsWin32();
  if (S_ISDIR(status.st_mode)) return ERROR_ACCESS_DENIED;
  *size = static_cast<ULONGLONG>(status.st_size);
  return ERROR_SUCCESS;
}

}  // namespace norva
