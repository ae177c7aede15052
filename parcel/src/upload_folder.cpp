// Creating and measuring the upload folder.
#include "upload_folder.h"

#include <norva/files.h>

namespace norva::parcel {

HRESULT EnsureUploadFolder(const std::string& folder) {
  if (folder.empty()) return E_INVALIDARG;
  DWORD attributes = 0;
  // An existing path of any kind is accepted; otherwise only the last level is created.
  if (GetFileAttributesOf(folder, &attributes) == ERROR_SUCCESS) return S_OK;
  return HRESULT_FROM_WIN32(CreateDirectoryAt(folder));
}

HRESULT MeasureUsedSpace(const std::string& folder, LONGLONG* used) {
  *used = 0;
  DWORD attributes = 0;
  if (DWORD error = GetFileAttributesOf(folder, &attributes)) return HRESULT_FROM_WIN32(error);
  DirectoryReader reader;
  if (DWORD error = reader.Open(folder)) return HRESULT_FROM_WIN32(error);
  // An entry with any one of these attributes is skipped.
  constexpr DWORD kNotCounted = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  DirectoryEntry entry;
  DWORD error = ERROR_SUCCESS;
  while ((error = reader.Next(&entry)) == ERROR_SUCCESS) {
    // Only the low 32 bits count, so a 5 GiB file adds 1 GiB.
    if (entry.attributes & kNotCounted) continue;
    *used += static_cast<LONGLONG>(entry.size & 0xFFFFFFFFu);
  }
  // The loop ends at the first non-success; only ERROR_NO_MORE_FILES counts as reaching the end.
  return error == ERROR_NO_MORE_FILES ? S_OK : HRESULT_FROM_WIN32(error);
}

}  // namespace norva::parcel
