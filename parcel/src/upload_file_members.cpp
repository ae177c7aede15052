// The upload object's file-system members and the uploaded file as a byte
// array.
#include "upload.h"

#include "ascii_text.h"
#include "error_texts.h"
#include "file_naming.h"
#include "page_text.h"
#include "upload_folder.h"

#include <norva/files.h>
#include <norva/hosting/delete_tree.h>
#include <norva/hosting/text.h>
#include <norva/safearray.h>

#include <algorithm>
#include <new>

namespace norva::parcel {
namespace {

// CY is fixed-point with four decimals, so one byte is 10000 units.
constexpr LONGLONG kCurrencyScale = 10000;

// A null out is skipped; VariantClear frees an earlier string or array before it is overwritten.
void SetOut(VARIANT* out, LONG value) {
  if (!out) return;
  VariantClear(out);
  out->vt = VT_I4;
  out->lVal = value;
}

// Takes over the string through Detach, so the variant owns it.
void SetOut(VARIANT* out, Bstr text) {
  if (!out) return;
  VariantClear(out);
  out->vt = VT_BSTR;
  out->bstrVal = text.Detach();
}

}  // namespace

// A missing file counts as deleted.
HRESULT CUpload::DeleteFile(BSTR bstrFile) {
  // A null or empty path does nothing and succeeds.
  if (SysStringLen(bstrFile) == 0) return S_OK;
  std::string path;
  HRESULT hr = ToSystemCodePage(bstrFile, &path);
  if (FAILED(hr)) return hr;
  const DWORD error = DeleteFileAt(path);
  if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) return S_OK;
  return HRESULT_FROM_WIN32(error);
}

HRESULT CUpload::DeleteDir(BSTR bstrDir) {
  if (SysStringLen(bstrDir) == 0) return S_OK;
  std::string path;
  HRESULT hr = ToSystemCodePage(bstrDir, &path);
  if (FAILED(hr)) return hr;
  return hosting::DeleteTree(path, true);
}

HRESULT CUpload::put_FileExtensionList(BSTR list) {
  // An empty list changes nothing; ResetForPage clears the list at each page start.
  if (SysStringLen(list) == 0) return S_OK;
  std::string text;
  HRESULT hr = ToSystemCodePage(list, &text);
  if (FAILED(hr)) return hr;
  return rules_.extensions.Add(text);
}

// The currency value counts bytes; its fraction is dropped.
HRESULT CUpload::put_UserDiskQuota(CY quota) {
  // A negative quota is refused; 2.5 (int64 25000) becomes 2 bytes.
  if (quota.int64 < 0) return E_INVALIDARG;
  rules_.quota = quota.int64 / kCurrencyScale;
  return S_OK;
}

// Negative when the folder holds more than the quota. The folder is not
// created here.
HRESULT CUpload::get_UserDiskSpaceLeft(CY* left) {
  if (!left) return E_POINTER;
  left->int64 = 0;
  // Zero when either no folder or no quota is set.
  if (rules_.folder.empty() || rules_.quota <= 0) return S_OK;
  LONGLONG used = 0;
  HRESULT hr = MeasureUsedSpace(rules_.folder, &used);
  if (FAILED(hr)) return hr;
  // Scaled back to currency: a quota of 1000 with 1200 used gives -200, stored as -2000000.
  left->int64 = (rules_.quota - used) * kCurrencyScale;
  return S_OK;
}

// Every outcome but a delivered array, a name without a file part
// included, leaves -1 and an empty name in the two out variants.
HRESULT CUpload::GetUploadedFileBlob(BSTR bstrFormName, VARIANT* vFileName, VARIANT* vFileLen,
                                     VARIANT* pvFileByteArray) {
  bool delivered = false;
  HRESULT hr = S_OK;
  try {
    hr = DeliverFileBlob(bstrFormName, vFileName, vFileLen, pvFileByteArray, &delivered);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (!delivered) {
    SetOut(vFileLen, LONG{-1});
    SetOut(vFileName, Bstr(std::u16string_view()));
  }
  return hr;
}

HRESULT CUpload::DeliverFileBlob(BSTR formName, VARIANT* fileName, VARIANT* fileLength, VARIANT* bytes,
                                 bool* delivered) {
  if (!started_) return E_UPLOAD_NOT_STARTED;
  if (SysStringLen(formName) == 0 || !bytes) return E_INVALIDARG;
  if (!parsed_) return E_UPLOAD_NOT_PARSED;
  std::string key;
  HRESULT hr = ToThreadCodePage(BstrView(formName), &key);
  if (FAILED(hr)) return hr;

  const auto& parts = parser_.Parts();
  // Takes the first file part that has content and whose name matches, ignoring ASCII case; parts
  // with empty content are passed over.
  const auto found = std::ranges::find_if(parts, [&](const MultipartEntry* part) {
    return part->IsFile() && part->DataLength() > 0 &&
           EqualsIgnoringAsciiCase(std::string_view(part->Name()), std::string_view(key));
  });
  if (found == parts.end()) return S_OK;
  const MultipartEntry& part = **found;

  ClientFileName name;
  // An unsplittable client path gives E_FAIL and is not reported.
  if (FAILED(SplitClientPath(part.ClientFileName(), &name))) return E_FAIL;
  // The extension and size rules of saving apply here, but neither the quota nor the folder does.
  // With a maxFileSize of 1000, content of 1001 bytes is refused.
  if (!rules_.extensions.Allows(name.extension, rules_.rejectEmptyExtension))
    return ReportUploadError(E_UPLOAD_EXTENSION_REFUSED);
  if (part.DataLength() > static_cast<std::size_t>(rules_.maxFileSize))
    return ReportUploadError(E_UPLOAD_FILE_TOO_LARGE);

  // The array and the name are built before any out is touched, so a failure leaves bytes as it
  // was.
  SafeArrayPtr array(CreateByteArray(part.Data(), part.DataLength()));
  if (!array) return E_OUTOFMEMORY;
  Bstr baseName;
  hr = hosting::AnsiToBstr(name.baseName.c_str(), baseName.Out());
  if (FAILED(hr)) return hr;

  VariantClear(bytes);
  bytes->vt = VT_ARRAY | VT_UI1;
  bytes->parray = array.Detach();
  SetOut(fileLength, static_cast<LONG>(part.DataLength()));
  SetOut(fileName, std::move(baseName));
  *delivered = true;
  return S_OK;
}

}  // namespace norva::parcel
