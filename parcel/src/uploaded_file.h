// A file in the upload folder being written. It is created or replaced, and
// held under an exclusive lock while it is written, so that a second upload
// writing the same path at the same moment fails with a sharing violation
// instead of mixing its bytes in; one after the other, the later replaces
// the earlier.
#pragma once

#include <norva/types.h>

#include <cstddef>
#include <string>

namespace norva::parcel {

class UploadedFile {
 public:
  UploadedFile() = default;
  UploadedFile(const UploadedFile&) = delete;
  UploadedFile& operator=(const UploadedFile&) = delete;
  ~UploadedFile();

  // Opens path for writing, creating it or emptying an existing file. A
  // missing folder gives the path-not-found error, a file that another
  // upload is writing the sharing violation.
  HRESULT Create(const std::string& path);
  // Writes all count bytes, in pieces.
  HRESULT Write(const BYTE* bytes, std::size_t count);
  // Closes the file; a failure to put the written bytes away is reported.
  HRESULT Close();

 private:
  int descriptor_ = -1;
};

}  // namespace norva::parcel
