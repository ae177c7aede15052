// Copying texts in and out of the collections and their items.
#include "item_text.h"

namespace norva::parcel {

// find gives npos when there is no NUL and substr then keeps the whole text; "ab\0c" gives "ab".
std::u16string_view UpToNul(std::u16string_view text) { return text.substr(0, text.find(u'\0')); }

HRESULT CopyTextOut(const Bstr& stored, BSTR* out) {
  if (!out) return E_POINTER;
  if (*out) return E_INVALIDARG;
  // A null stored text leaves *out null and still succeeds.
  if (!stored) return S_OK;
  BSTR copy = SysAllocStringLen(stored.Get(), stored.Length());
  if (!copy) return E_OUTOFMEMORY;
  *out = copy;
  return S_OK;
}

HRESULT StoreText(BSTR text, Bstr* stored) {
  if (!text) {
    stored->Reset();
    return S_OK;
  }
  // The old value is replaced only after the new, NUL-cut copy has been allocated.
  const std::u16string_view kept = UpToNul(BstrView(text));
  BSTR copy = SysAllocStringLen(kept.data(), static_cast<UINT>(kept.size()));
  if (!copy) return E_OUTOFMEMORY;
  stored->Reset(copy);
  return S_OK;
}

}  // namespace norva::parcel
