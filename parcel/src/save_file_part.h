// Saving the file parts of an upload: the rules that may refuse a file
// (extension list, maximum size, quota of the upload folder), the naming
// with prefix and suffix, the writing into the upload folder, the record in
// the file collection, and the list of written files that undoes a failed
// upload.
#pragma once

#include "extension_list.h"
#include "multipart_entry.h"
#include "uploaded_file_info.h"

#include <string>
#include <vector>

namespace norva::parcel {

inline constexpr LONG kDefaultMaxFileSize = 2000000000;

// The upload object's settings that decide whether and where files are saved.
struct SaveRules {
  std::string folder;  // empty: nothing is written, files are only listed
  std::string prefix;
  std::string suffix;
  ExtensionList extensions;
  bool rejectEmptyExtension = true;
  LONG maxFileSize = kDefaultMaxFileSize;
  LONGLONG quota = 0;  // bytes; 0 or less: no quota
};

// What saving leaves in the upload object until its next page.
struct SavedFiles {
  std::vector<std::string> paths;  // every file written, in writing order
  std::string firstName;           // stored name of the first file listed
  LONG firstLength = 0;
};

// The running state of one Upload call.
struct SavePass {
  LONGLONG spaceLeft = 0;         // quota less the bytes used and written so far
  bool extensionRefused = false;  // a file part was skipped for its extension
};

// Handles one file part. A refused extension is reported, remembered in pass
// and skipped with S_OK; any failure ends the upload: E_FAIL for an empty
// client path (not reported), E_UPLOAD_FILE_TOO_LARGE and
// E_UPLOAD_QUOTA_REACHED (reported), a system error when the file cannot be
// created (not reported) or written (reported, the partial file deleted).
// Content is written only when a folder is set; every part with content is
// listed in files.
HRESULT SaveFilePart(const MultipartEntry& part, const SaveRules& rules, SavePass* pass, SavedFiles* saved,
                     UploadedFileInfo& files);

// Deletes every written file, ignoring errors; the list is kept.
void DeleteSavedFiles(const SavedFiles& saved);

}  // namespace norva::parcel
