// The upload object's page lifetime and the upload itself.
#include "upload.h"

#include "error_texts.h"
#include "form_items.h"
#include "page_text.h"
#include "upload_folder.h"
#include "uploaded_file_info.h"

#include <norva/hosting/module.h>
#include <norva/marshal.h>
#include <norva/safearray.h>

#include <limits>
#include <new>

namespace norva::parcel {
namespace {

// The number of elements of an array of any rank.
HRESULT ElementCount(SAFEARRAY* array, ULONG* count) {
  ULONGLONG total = 1;
  const UINT dimensions = SafeArrayGetDim(array);
  for (UINT dimension = 1; dimension <= dimensions; ++dimension) {
    LONG lower = 0;
    LONG upper = 0;
    HRESULT hr = SafeArrayGetLBound(array, dimension, &lower);
    if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(array, dimension, &upper);
    if (FAILED(hr)) return hr;
    total *= static_cast<ULONGLONG>(LONGLONG{upper} - lower + 1);
  }
  if (total > std::numeric_limits<ULONG>::max()) return E_OUTOFMEMORY;
  *count = static_cast<ULONG>(total);
  return S_OK;
}

// A plain field enters the form collection with its name and content read
// in the thread code page; an empty name is kept as it is.
HRESULT AddFormField(const MultipartEntry& part, CFormItems& form) {
  std::u16string name;
  std::u16string value;
  const std::string_view content(reinterpret_cast<const char*>(part.Data()), part.DataLength());
  HRESULT hr = FromThreadCodePage(part.Name(), &name);
  if (SUCCEEDED(hr)) hr = FromThreadCodePage(content, &value);
  if (FAILED(hr)) return hr;
  return form.AddField(name, value);
}

}  // namespace

HRESULT CUpload::FinalConstruct() { return CoCreateFreeThreadedMarshaler(ControllingUnknown(), marshaler_.Out()); }

HRESULT CUpload::InternalQueryInterface(REFIID riid, void** out) {
  if (riid == IMarshal::iid && marshaler_) return marshaler_->QueryInterface(riid, out);
  return QueryInterfaceMap<IUpload, ISupportErrorInfo>(this, riid, out);
}

HRESULT CUpload::OnStartPage(IUnknown* piUnk) {
  if (!piUnk) return E_POINTER;
  form_.Reset();
  files_.Reset();
  parser_.Reset();
  ResetForPage();

  PageObjects page;
  HRESULT hr = TakePageObjects(piUnk, &page);
  if (FAILED(hr)) return hr;
  Variant body;
  hr = ReadPostedBody(page.request.Get(), &totalBytes_, &body);
  if (FAILED(hr)) return hr;
  ComPtr<IFormItems> form;
  hr = hosting::CreateModuleInstance(CLSID_FormItems, nullptr, IFormItems::iid, form.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUploadedFileInfo> files;
  hr = hosting::CreateModuleInstance(CLSID_UploadedFileInfo, nullptr, IUploadedFileInfo::iid, files.OutVoid());
  if (FAILED(hr)) return hr;

  page_ = std::move(page);
  postedData_ = std::move(body);
  form_ = std::move(form);
  files_ = std::move(files);
  started_ = true;
  parsed_ = false;
  return S_OK;
}

// The settings a new page starts from. The folder, the prefix and the
// suffix stay; the files of the last page stay on disk but are forgotten.
// The body of an earlier page goes with its parser, so that a page whose
// start fails never parses it.
void CUpload::ResetForPage() {
  postedData_.Clear();
  fileCount_ = 0;
  parsed_ = false;
  totalBytes_ = 0;
  rules_.maxFileSize = kDefaultMaxFileSize;
  rules_.quota = 0;
  rules_.rejectEmptyExtension = true;
  rules_.extensions.Clear();
  removeOnError_ = true;
  saved_ = SavedFiles();
}

HRESULT CUpload::OnEndPage() {
  started_ = false;
  parsed_ = false;
  page_ = PageObjects();
  return S_OK;
}

HRESULT CUpload::Upload(LONG* piRetVal) {
  SavePass pass;
  HRESULT hr = S_OK;
  try {
    hr = started_ ? ParseAndSave(&pass) : ReportUploadError(E_UPLOAD_NOT_STARTED);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (hr == S_OK && pass.extensionRefused) hr = E_UPLOAD_EXTENSION_REFUSED;
  if (FAILED(hr)) {
    DeleteSavedFiles(saved_);
    if (removeOnError_ && files_) files_->Clear();
  }
  fileCount_ = 0;
  if (files_) files_->get_Count(&fileCount_);
  if (piRetVal) *piRetVal = fileCount_;
  return hr;
}

HRESULT CUpload::ParseAndSave(SavePass* pass) {
  if (rules_.quota > 0 && !rules_.folder.empty()) {
    HRESULT hr = EnsureUploadFolder(rules_.folder);
    if (FAILED(hr)) return ReportUploadError(hr);
    LONGLONG used = 0;
    hr = MeasureUsedSpace(rules_.folder, &used);
    if (FAILED(hr)) return hr;
    pass->spaceLeft = rules_.quota - used;
  }
  // Without a body, or once it has been parsed, there is nothing to do.
  if (postedData_.vt != (VT_ARRAY | VT_UI1)) return S_OK;
  HRESULT hr = LoadParser();
  if (FAILED(hr)) return hr;
  // A body that cannot be parsed simply has no fields and no files.
  parser_.Parse();
  parsed_ = true;
  return SaveParts(pass);
}

// Copies the posted bytes into the parser and lets the host's array go.
HRESULT CUpload::LoadParser() {
  SAFEARRAY* array = postedData_.parray;
  void* bytes = nullptr;
  HRESULT hr = SafeArrayAccessData(array, &bytes);
  if (FAILED(hr)) return hr;
  ULONG count = 0;
  hr = ElementCount(array, &count);
  if (SUCCEEDED(hr)) hr = parser_.Allocate(count);
  if (SUCCEEDED(hr)) parser_.Append(static_cast<const BYTE*>(bytes), count);
  SafeArrayUnaccessData(array);
  if (FAILED(hr)) return hr;
  postedData_.Clear();
  return S_OK;
}

HRESULT CUpload::SaveParts(SavePass* pass) {
  CFormItems& form = CFormItems::Of(form_.Get());
  UploadedFileInfo& files = UploadedFileInfo::Of(files_.Get());
  for (const MultipartEntry* part : parser_.Parts()) {
    const HRESULT hr = part->IsFile() ? SaveFilePart(*part, rules_, pass, &saved_, files) : AddFormField(*part, form);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CreateUpload(IUnknown* outer, REFIID riid, void** object) {
  return hosting::CreateInstance<CUpload>(outer, riid, object);
}

}  // namespace norva::parcel
