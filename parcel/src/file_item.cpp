// The file item's properties.
#include "file_item.h"

#include "item_text.h"

#include <norva/hosting/module.h>

namespace norva::parcel {

// The string properties use the same helpers as the form item's and touch only this record.
HRESULT FileItem::get_FileName(BSTR* name) { return CopyTextOut(fileName_, name); }
HRESULT FileItem::put_FileName(BSTR name) { return StoreText(name, &fileName_); }
HRESULT FileItem::get_FormName(BSTR* name) { return CopyTextOut(formName_, name); }
HRESULT FileItem::put_FormName(BSTR name) { return StoreText(name, &formName_); }
HRESULT FileItem::get_CliPath(BSTR* path) { return CopyTextOut(clientPath_, path); }
HRESULT FileItem::put_CliPath(BSTR path) { return StoreText(path, &clientPath_); }

HRESULT FileItem::get_FileLen(LONG* length) {
  // A null out pointer writes nothing.
  if (!length) return E_POINTER;
  *length = length_;
  return S_OK;
}

HRESULT FileItem::put_FileLen(LONG length) {
  // Refusing negatives keeps length_ at zero or above; the old value stays.
  if (length < 0) return E_INVALIDARG;
  length_ = length;
  return S_OK;
}

HRESULT CreateFileItem(IUnknown* outer, REFIID riid, void** object) {
  return hosting::CreateInstance<FileItem>(outer, riid, object);
}

}  // namespace norva::parcel
