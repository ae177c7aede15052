// The form collection.
#include "form_items.h"

#include "ascii_text.h"
#include "collection_key.h"
#include "item_enumerator.h"
#include "item_text.h"

#include <norva/hosting/module.h>

#include <new>

namespace norva::parcel {
namespace {

// A new FormItem carrying name and value, as IDispatch.
HRESULT MakeFormItem(std::u16string_view name, std::u16string_view value, ComPtr<IDispatch>* item) {
  ComPtr<IFormItem> created;
  HRESULT hr = hosting::CreateModuleInstance(CLSID_FormItem, nullptr, IFormItem::iid, created.OutVoid());
  if (FAILED(hr)) return hr;
  Bstr nameText(name);
  Bstr valueText(value);
  if (!nameText || !valueText) return E_OUTOFMEMORY;
  hr = created->put_Name(nameText.Get());
  if (SUCCEEDED(hr)) hr = created->put_Value(valueText.Get());
  if (FAILED(hr)) return hr;
  return created->QueryInterface(IDispatch::iid, item->OutVoid());
}

}  // namespace

HRESULT CFormItems::get__NewEnum(IUnknown** ppVal) {
  if (!ppVal) return E_POINTER;
  // The out slot must arrive empty; a non-null value is refused rather than overwritten or
  // released.
  if (*ppVal) return E_INVALIDARG;
  try {
    std::vector<Variant> items;
    // Each call builds a new FormItem for every entry, in posting order, so the enumeration holds
    // copies of the entries as they stand at this call.
    items.reserve(entries_.size());
    for (const Entry& entry : entries_) {
      ComPtr<IDispatch> item;
      HRESULT hr = MakeFormItem(entry.name, entry.value, &item);
      // One item that cannot be made fails the whole enumeration; the items made so far are
      // released along with the vector.
      if (FAILED(hr)) return hr;
      items.push_back(Variant::FromDispatch(item.Get()));
    }
    return CreateItemEnumerator(items, ppVal);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CFormItems::get_Item(VARIANT vKey, IDispatch** pVal) {
  if (!pVal) return E_POINTER;
  if (*pVal) return E_INVALIDARG;
  const CollectionKey key = ReadCollectionKey(vKey);
  try {
    ComPtr<IDispatch> item;
    HRESULT hr = E_INVALIDARG;
    if (key.kind == CollectionKey::Kind::kName) {
      // A name key succeeds even when no entry matches, giving an item with that name and an empty
      // value; entries named "a" with values "1" and "2" give one item valued "1,2".
      hr = MakeFormItem(key.name, JoinedValues(key.name), &item);
    } else if (key.kind == CollectionKey::Kind::kPosition && IsValidPosition(key.position, entries_.size())) {
      const Entry& entry = entries_[static_cast<std::size_t>(key.position) - 1];
      hr = MakeFormItem(entry.name, entry.value, &item);
    }
    if (FAILED(hr)) return hr;
    *pVal = item.Detach();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CFormItems::get_Count(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<LONG>(entries_.size());
  return S_OK;
}

HRESULT CFormItems::AddItem(BSTR bstrName, BSTR bstrValue) {
  // Unlike AddField, script callers may not add a null text or an empty name; an empty value is
  // still accepted.
  if (!bstrName || !bstrValue || SysStringLen(bstrName) == 0) return E_INVALIDARG;
  return AddField(BstrView(bstrName), BstrView(bstrValue));
}

HRESULT CFormItems::AddField(std::u16string_view name, std::u16string_view value) {
  try {
    // Both texts are cut at their first NUL, so a name "a\0b" is stored as "a".
    entries_.push_back({std::u16string(UpToNul(name)), std::u16string(UpToNul(value))});
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// An empty text to start with; each match adds a comma first when the text
// so far is not empty, then its value. So values "" and "b" give "b", and
// "a" and "" give "a,".
std::u16string CFormItems::JoinedValues(std::u16string_view name) const {
  std::u16string joined;
  for (const Entry& entry : entries_) {
    // Names match ignoring ASCII case only, so "Field" and "FIELD" are joined into one value.
    if (!EqualsIgnoringAsciiCase(std::u16string_view(entry.name), name)) continue;
    if (!joined.empty()) joined += u',';
    joined += entry.value;
  }
  return joined;
}

HRESULT CreateFormItems(IUnknown* outer, REFIID riid, void** object) {
  // This is the factory that module.cpp registers for CLSID_FormItems.
  return hosting::CreateInstance<CFormItems>(outer, riid, object);
}

}  // namespace norva::parcel
