// The upload object's failure descriptions.
#include "error_texts.h"

#include <norva/hosting/report_error.h>
#include <norva/parcel/parcel.h>

namespace norva::parcel {

// Six of the seven codes have a text; E_UPLOAD_MALFORMED_BODY falls to the default and gets null.
const char16_t* UploadErrorText(HRESULT failure) {
  switch (failure) {
    case E_UPLOAD_DATA_TOO_LONG:
      return u"Invalid user input, data too long.";
    case E_UPLOAD_NOT_STARTED:
      return u"OnStartPage was not called. Please check the way how you construct this object.";
    case E_UPLOAD_FILE_TOO_LARGE:
      return u"The size of an uploaded file exceeded the maximum defined by the property MaxFileSize.";
    case E_UPLOAD_QUOTA_REACHED:
      return u"The uploaded file(s) cannot be saved due to the diskquota specified was reached.";
    case E_UPLOAD_NOT_PARSED:
      return u"Uploaded stream was not parsed. You need to call \"Upload\" first.";
    case E_UPLOAD_EXTENSION_REFUSED:
      return u"The file extension is not allowed.";
    default:
      return nullptr;
  }
}

HRESULT ReportUploadError(HRESULT failure) {
  // The lookup is handed over so the reporter can describe our own codes; returning failure lets a
  // caller write "return ReportUploadError(hr);".
  hosting::ReportErrorFor(CLSID_Upload, failure, &UploadErrorText, nullptr);
  return failure;
}

}  // namespace norva::parcel
