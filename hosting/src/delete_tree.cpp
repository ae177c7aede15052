// Recursive deletion of a file or a directory tree.
#include <norva/hosting/delete_tree.h>

#include <norva/files.h>
#include <norva/guid.h>

#include <algorithm>

namespace norva::hosting {
namespace {

// Upper bound on the length of a directory path that DeleteContents will walk.
constexpr std::size_t kMaxPath = 31997;
// The most room a single entry name is given.
constexpr std::size_t kNameRoom = 260;

// A name of the form name.{GUID}: such entries belong to someone else.
bool IsReservedName(const std::string& name) {
  if (name.size() <= 39) return false;
  // The last kGuidTextLength characters must parse as a GUID, and the character just before them
  // must be a dot.
  const std::size_t dot = name.size() - kGuidTextLength - 1;
  return name[dot] == '.' && ParseGuid(std::string_view(name).substr(dot + 1)).has_value();
}

std::string Join(const std::string& directory, const std::string& name) {
  // Adds no second separator when the directory already ends in a slash.
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// DeleteEntry and DeleteContents call each other to recurse, so DeleteEntry is declared ahead of
// them.
HRESULT DeleteEntry(const std::string& path, bool isDirectory);

// Deletes what a directory holds; the first failure ends the walk.
HRESULT DeleteContents(const std::string& path) {
  const std::size_t length = path.size();
  if (length >= kMaxPath) return E_OUTOFMEMORY;
  // Example: a 31990-character path gives min(31998 − 31990, 260) = 8, so any name of 8 or more
  // characters is refused. A 100-character path gives 260, and the check on name length is then
  // skipped.
  const std::size_t room = std::min(kMaxPath + 1 - length, kNameRoom);
  DirectoryReader reader;
  DWORD error = reader.Open(path);
  if (error) return HRESULT_FROM_WIN32(error);
  DirectoryEntry entry;
  while ((error = reader.Next(&entry)) == ERROR_SUCCESS) {
    // Reserved entries are left in place and do not count as a failure.
    if (IsReservedName(entry.name)) continue;
    if (room != kNameRoom && entry.name.size() >= room) return E_OUTOFMEMORY;
    HRESULT hr = DeleteEntry(Join(path, entry.name), (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    if (FAILED(hr)) return hr;
  }
  // ERROR_NO_MORE_FILES is the normal end of the listing; any other reader error is returned as an
  // HRESULT.
  return error == ERROR_NO_MORE_FILES ? S_OK : HRESULT_FROM_WIN32(error);
}

HRESULT DeleteEntry(const std::string& path, bool isDirectory) {
  HRESULT hr = S_OK;
  // If the attributes cannot be reset, the entry is not deleted and that error is returned.
  if (DWORD error = SetFileAttributesOf(path, FILE_ATTRIBUTE_NORMAL)) {
    hr = HRESULT_FROM_WIN32(error);
  } else if (!isDirectory) {
    hr = HRESULT_FROM_WIN32(DeleteFileAt(path));
  } else {
    hr = DeleteContents(path);
    // The directory itself is removed only after all of its contents were deleted.
    if (SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(RemoveDirectoryAt(path));
  }
  // File-not-found at any step counts as success, so an entry that is already gone does not stop
  // the walk.
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
}

}  // namespace

HRESULT DeleteTree(const std::string& path, bool isDirectory) { return DeleteEntry(path, isDirectory); }

}  // namespace norva::hosting
