// Checking, writing and listing one uploaded file.
#include "save_file_part.h"

#include "error_texts.h"
#include "file_naming.h"
#include "page_text.h"
#include "uploaded_file.h"

#include <norva/files.h>

#include <algorithm>
#include <limits>
#include <new>

namespace norva::parcel {
namespace {

// Size and quota are checked before anything is created; a failed write or close removes the
// partial file.
HRESULT WriteFilePart(const MultipartEntry& part, const std::string& path, const SaveRules& rules, SavePass* pass,
                      SavedFiles* saved) {
  const std::size_t length = part.DataLength();
  // A file of exactly maxFileSize bytes is still accepted.
  if (length > static_cast<std::size_t>(rules.maxFileSize)) return ReportUploadError(E_UPLOAD_FILE_TOO_LARGE);
  if (rules.quota > 0) {
    // A file that would use up the space left exactly is refused too.
    if (static_cast<LONGLONG>(length) >= pass->spaceLeft) return ReportUploadError(E_UPLOAD_QUOTA_REACHED);
    // Space is charged before writing and is not given back if the write fails; with spaceLeft at
    // 100, a 60-byte file leaves 40, and a 40-byte one is then refused.
    pass->spaceLeft -= static_cast<LONGLONG>(length);
  }
  UploadedFile file;
  HRESULT hr = file.Create(path);
  if (FAILED(hr)) return hr;
  hr = file.Write(part.Data(), length);
  if (SUCCEEDED(hr)) hr = file.Close();
  if (FAILED(hr)) {
    // Close runs again after a failed Write, so the handle is released before the file is deleted.
    file.Close();
    DeleteFileAt(path);
    return ReportUploadError(hr);
  }
  try {
    // The recorded paths let DeleteSavedFiles remove the written files later; a file that cannot
    // be recorded is deleted at once.
    saved->paths.push_back(path);
  } catch (const std::bad_alloc&) {
    DeleteFileAt(path);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ListFilePart(const MultipartEntry& part, const std::string& storedName, SavedFiles* saved,
                     UploadedFileInfo& files) {
  FileRecord record;
  // All three texts are decoded before anything is added, so a decoding failure lists nothing.
  HRESULT hr = FromThreadCodePage(storedName, &record.fileName);
  if (SUCCEEDED(hr)) hr = FromThreadCodePage(part.Name(), &record.formName);
  if (SUCCEEDED(hr)) hr = FromThreadCodePage(part.ClientFileName(), &record.clientPath);
  if (FAILED(hr)) return hr;
  // Lengths above LONG's maximum are clamped to that maximum.
  record.length = static_cast<LONG>(std::min<std::size_t>(part.DataLength(), std::numeric_limits<LONG>::max()));
  hr = files.AddRecord(record);
  if (FAILED(hr)) return hr;
  // Only the first listed file fills firstName and firstLength; later files leave them as they
  // are.
  if (saved->firstName.empty()) {
    saved->firstLength = record.length;
    saved->firstName = storedName;
  }
  return S_OK;
}

}  // namespace

HRESULT SaveFilePart(const MultipartEntry& part, const SaveRules& rules, SavePass* pass, SavedFiles* saved,
                     UploadedFileInfo& files) {
  ClientFileName name;
  // A client path that cannot be split fails the part with E_FAIL and no error report.
  if (FAILED(SplitClientPath(part.ClientFileName(), &name))) return E_FAIL;
  if (!rules.extensions.Allows(name.extension, rules.rejectEmptyExtension)) {
    ReportUploadError(E_UPLOAD_EXTENSION_REFUSED);
    // A refused extension is reported and flagged on the pass, but the call succeeds so the caller
    // can go on to the other parts.
    pass->extensionRefused = true;
    return S_OK;
  }
  const std::string storedName = StoredName(name.baseName, rules.prefix, rules.suffix);
  // An empty file part is neither written nor listed.
  if (part.DataLength() == 0) return S_OK;
  // With no folder the file is listed without being written, and no quota space is charged.
  if (!rules.folder.empty()) {
    HRESULT hr = WriteFilePart(part, PathInFolder(rules.folder, storedName), rules, pass, saved);
    if (FAILED(hr)) return hr;
  }
  // When a folder is set, a file is listed only after it was written successfully.
  return ListFilePart(part, storedName, saved, files);
}

void DeleteSavedFiles(const SavedFiles& saved) {
  // Files are deleted in the order they were written.
  for (const std::string& path : saved.paths) DeleteFileAt(path);
}

}  // namespace norva::parcel
