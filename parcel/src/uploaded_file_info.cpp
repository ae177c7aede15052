// The file collection.
#include "uploaded_file_info.h"

#include "ascii_text.h"
#include "collection_key.h"
#include "item_enumerator.h"
#include "item_text.h"

#include <norva/hosting/module.h>

#include <algorithm>
#include <new>

namespace norva::parcel {
namespace {

// A new FileItem carrying the record, as IDispatch.
HRESULT MakeFileItem(const FileRecord& record, ComPtr<IDispatch>* item) {
  // Each call makes a new FileItem, so changes to an item never reach the stored record.
  ComPtr<IFileItem> created;
  HRESULT hr = hosting::CreateModuleInstance(CLSID_FileItem, nullptr, IFileItem::iid, created.OutVoid());
  if (FAILED(hr)) return hr;
  Bstr fileName(record.fileName);
  Bstr formName(record.formName);
  Bstr clientPath(record.clientPath);
  if (!fileName || !formName || !clientPath) return E_OUTOFMEMORY;
  // The properties are set in order, and the first failure stops the rest.
  hr = created->put_FileName(fileName.Get());
  if (SUCCEEDED(hr)) hr = created->put_FormName(formName.Get());
  if (SUCCEEDED(hr)) hr = created->put_CliPath(clientPath.Get());
  if (SUCCEEDED(hr)) hr = created->put_FileLen(record.length);
  if (FAILED(hr)) return hr;
  return created->QueryInterface(IDispatch::iid, item->OutVoid());
}

}  // namespace

// Builds every item before the enumerator, so any failure returns no enumerator. *ppVal must be
// null on entry.
HRESULT UploadedFileInfo::get__NewEnum(IUnknown** ppVal) {
  if (!ppVal) return E_POINTER;
  if (*ppVal) return E_INVALIDARG;
  try {
    std::vector<Variant> items;
    items.reserve(records_.size());
    for (const FileRecord& record : records_) {
      ComPtr<IDispatch> item;
      HRESULT hr = MakeFileItem(record, &item);
      if (FAILED(hr)) return hr;
      items.push_back(Variant::FromDispatch(item.Get()));
    }
    return CreateItemEnumerator(items, ppVal);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// A name that no record has gives S_OK and no object.
HRESULT UploadedFileInfo::get_Item(VARIANT vIndex, IDispatch** pVal) {
  if (!pVal) return E_POINTER;
  if (*pVal) return E_INVALIDARG;
  const CollectionKey key = ReadCollectionKey(vIndex);
  const FileRecord* record = nullptr;
  if (key.kind == CollectionKey::Kind::kName) {
    // Finds the first record whose field name matches, ignoring ASCII case.
    auto found = std::ranges::find_if(records_, [&](const FileRecord& r) {
      return EqualsIgnoringAsciiCase(std::u16string_view(r.formName), key.name);
    });
    if (found == records_.end()) return S_OK;
    record = &*found;
  } else if (key.kind == CollectionKey::Kind::kPosition && IsValidPosition(key.position, records_.size())) {
    record = &records_[static_cast<std::size_t>(key.position) - 1];
  } else {
    return E_INVALIDARG;
  }
  ComPtr<IDispatch> item;
  HRESULT hr = MakeFileItem(*record, &item);
  if (FAILED(hr)) return hr;
  *pVal = item.Detach();
  return S_OK;
}

HRESULT UploadedFileInfo::get_Count(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = Size();
  return S_OK;
}

HRESULT UploadedFileInfo::AddItem(BSTR bstrFileName, BSTR bstrFormName, BSTR bstrCliPath, LONG lFileLen) {
  // Unlike AddRecord, refuses null or empty texts and a negative length.
  if (!bstrFileName || !bstrFormName || !bstrCliPath) return E_POINTER;
  if (SysStringLen(bstrFileName) == 0 || SysStringLen(bstrFormName) == 0 || SysStringLen(bstrCliPath) == 0 ||
      lFileLen < 0)
    return E_INVALIDARG;
  try {
    return AddRecord({std::u16string(BstrView(bstrFileName)), std::u16string(BstrView(bstrFormName)),
                      std::u16string(BstrView(bstrCliPath)), lFileLen});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Only the records go; the files on disk are untouched.
HRESULT UploadedFileInfo::Clear() {
  records_.clear();
  return S_OK;
}

HRESULT UploadedFileInfo::AddRecord(const FileRecord& record) {
  try {
    // Each text is copied through UpToNul before it is stored.
    records_.push_back({std::u16string(UpToNul(record.fileName)), std::u16string(UpToNul(record.formName)),
                        std::u16string(UpToNul(record.clientPath)), record.length});
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The class factory entry that CUpload::OnStartPage reaches through CreateModuleInstance with
// CLSID_UploadedFileInfo.
HRESULT CreateUploadedFileInfo(IUnknown* outer, REFIID riid, void** object) {
  return hosting::CreateInstance<UploadedFileInfo>(outer, riid, object);
}

}  // namespace norva::parcel
