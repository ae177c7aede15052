// The upload object's error reports: the descriptions of its own failure
// codes, and the report that leaves a failure's description in the thread's
// error info with "NORVA.Upload.1" as its source.
#pragma once

#include <norva/types.h>

namespace norva::parcel {

// The description of one of the upload object's own failure codes; null for
// any other code.
const char16_t* UploadErrorText(HRESULT failure);

// Describes failure (a system error by the system's message, one of ours by
// its text) in the thread's error info and returns failure.
HRESULT ReportUploadError(HRESULT failure);

}  // namespace norva::parcel
