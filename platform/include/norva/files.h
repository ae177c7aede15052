// File system operations with Win32 attribute values and Win32 error codes.
// Paths are byte strings with '/' separators.
//
// Attributes are derived from the file's mode and name:
//   FILE_ATTRIBUTE_DIRECTORY      a directory;
//   FILE_ATTRIBUTE_ARCHIVE        anything else (there is no archive bit to
//                                 clear, so every file counts as modified);
//   FILE_ATTRIBUTE_REPARSE_POINT  additionally for a symbolic link, which is
//                                 never followed: a link to a directory is a file;
//   FILE_ATTRIBUTE_READONLY       the owner write permission is missing;
//   FILE_ATTRIBUTE_HIDDEN         the name begins with a dot.
// FILE_ATTRIBUTE_NORMAL is therefore never reported; it is accepted when setting
// attributes. FILE_ATTRIBUTE_SYSTEM is neither reported nor settable.
#pragma once

#include <norva/types.h>

#include <memory>
#include <string>
#include <vector>

#include <dirent.h>

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Win32 error codes produced here besides those of norva/types.h.
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

namespace norva {

// The Win32 error code for an errno value (0 gives ERROR_SUCCESS; a value with
// no closer match gives ERROR_GEN_FAILURE).
NORVA_API DWORD Win32ErrorFromErrno(int err);

// The attributes of the file or directory itself (a link is not followed).
NORVA_API DWORD GetFileAttributesOf(const std::string& path, DWORD* attributes);

// FILE_ATTRIBUTE_READONLY removes every write permission; its absence (or
// FILE_ATTRIBUTE_NORMAL) restores the owner's. Other attributes are ignored.
// A link is left as it is: it has no attributes of its own, and its target is
// not reached through it.
NORVA_API DWORD SetFileAttributesOf(const std::string& path, DWORD attributes);

// Removes a file or link. As on Windows, a directory or a read-only file gives
// ERROR_ACCESS_DENIED.
NORVA_API DWORD DeleteFileAt(const std::string& path);

// Creates one directory (permissions 0777 less the umask); ERROR_ALREADY_EXISTS
// when the name is taken, ERROR_PATH_NOT_FOUND when the parent is missing.
NORVA_API DWORD CreateDirectoryAt(const std::string& path);

// Removes an empty directory; ERROR_DIR_NOT_EMPTY when it has entries,
// ERROR_DIRECTORY when the path names something else.
NORVA_API DWORD RemoveDirectoryAt(const std::string& path);

// The size in bytes of a file (a link is followed); ERROR_ACCESS_DENIED for a
// directory, which cannot be opened as a file.
NORVA_API DWORD GetFileSizeOf(const std::string& path, ULONGLONG* size);

struct DirectoryEntry {
  std::string name;     // the entry's own name, without the directory
  ULONGLONG size = 0;   // 0 for anything but a regular file
  DWORD attributes = 0;
};

// Reads a directory's entries one at a time, without "." and "..".
class NORVA_API DirectoryReader {
 public:
  // Opens a directory, closing the one read before.
  DWORD Open(const std::string& directory);

  // The next entry; ERROR_NO_MORE_FILES after the last one,
  // ERROR_INVALID_HANDLE when no directory is open. An entry removed while
  // the directory is read is skipped.
  DWORD Next(DirectoryEntry* entry);

 private:
  struct Closer {
    void operator()(DIR* directory) const { closedir(directory); }
  };
  std::unique_ptr<DIR, Closer> directory_;
};

// Every entry of a directory, sorted by name (byte order).
NORVA_API DWORD ListDirectory(const std::string& directory, std::vector<DirectoryEntry>* entries);

}  // namespace norva
