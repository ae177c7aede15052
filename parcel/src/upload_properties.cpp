// The upload object's settings and the results a page reads after Upload.
#include "upload.h"

#include "error_texts.h"
#include "page_text.h"

#include <norva/hosting/text.h>

namespace norva::parcel {
namespace {

// A null or empty value leaves the setting as it is, so these settings
// cannot be emptied once set; a value that cannot be converted is ignored.
void AssignPageSetting(BSTR value, std::string* setting) {
  if (SysStringLen(value) == 0) return;
  std::string converted;
  if (SUCCEEDED(ToThreadCodePage(BstrView(value), &converted))) *setting = std::move(converted);
}

}  // namespace

// Form, UploadedFileInfo and NumOfUploadedFiles need a started and parsed
// object.
HRESULT CUpload::CheckResultsReadable() const {
  if (!started_) return ReportUploadError(E_UPLOAD_NOT_STARTED);
  if (!parsed_) return ReportUploadError(E_UPLOAD_NOT_PARSED);
  return S_OK;
}

HRESULT CUpload::get_NumOfUploadedFiles(LONG* count) {
  if (!count) return E_POINTER;
  if (*count != 0) return E_INVALIDARG;
  HRESULT hr = CheckResultsReadable();
  if (FAILED(hr)) return hr;
  *count = fileCount_;
  return S_OK;
}

HRESULT CUpload::get_Form(IDispatch** form) {
  if (!form) return E_POINTER;
  if (*form) return E_INVALIDARG;
  HRESULT hr = CheckResultsReadable();
  if (FAILED(hr)) return hr;
  return form_->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(form));
}

HRESULT CUpload::get_UploadedFileInfo(IDispatch** files) {
  if (!files) return E_POINTER;
  if (*files) return E_INVALIDARG;
  HRESULT hr = CheckResultsReadable();
  if (FAILED(hr)) return hr;
  return files_->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(files));
}

HRESULT CUpload::get_UpLoadPath(BSTR* path) {
  if (!path) return E_POINTER;
  if (*path) return E_INVALIDARG;
  if (rules_.folder.empty()) return S_OK;
  return hosting::AnsiToBstr(rules_.folder.c_str(), path);
}

HRESULT CUpload::put_UpLoadPath(BSTR path) {
  AssignPageSetting(path, &rules_.folder);
  return S_OK;
}

HRESULT CUpload::put_SaveFileWithPrefix(BSTR prefix) {
  AssignPageSetting(prefix, &rules_.prefix);
  return S_OK;
}

HRESULT CUpload::put_SaveFileWithSuffix(BSTR suffix) {
  AssignPageSetting(suffix, &rules_.suffix);
  return S_OK;
}

// Only VARIANT_TRUE itself sets these flags; any other value, 1 included,
// clears them.
HRESULT CUpload::put_RejectEmptyExtension(VARIANT_BOOL reject) {
  rules_.rejectEmptyExtension = reject == VARIANT_TRUE;
  return S_OK;
}

HRESULT CUpload::put_RemoveUploadedFilesOnError(VARIANT_BOOL remove) {
  removeOnError_ = remove == VARIANT_TRUE;
  return S_OK;
}

HRESULT CUpload::put_MaxFileSize(LONG size) {
  if (size <= 0) return E_INVALIDARG;
  rules_.maxFileSize = size;
  return S_OK;
}

// The stored name of the first file listed, even after the page ended; no
// name gives a null string on a started object.
HRESULT CUpload::get_UploadedFileName(BSTR* name) {
  if (!name) return E_POINTER;
  if (*name) return E_INVALIDARG;
  if (!saved_.firstName.empty()) return hosting::AnsiToBstr(saved_.firstName.c_str(), name);
  return started_ ? S_OK : E_UPLOAD_NOT_STARTED;
}

HRESULT CUpload::get_UploadedFileLen(LONG* length) {
  if (!length) return E_POINTER;
  if (!started_) return E_UPLOAD_NOT_STARTED;
  *length = saved_.firstLength;
  return S_OK;
}

}  // namespace norva::parcel
