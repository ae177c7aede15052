// Values under case-insensitive names.
#include "named_values.h"

#include "intrinsic_support.h"

namespace norva::serve {

HRESULT NamedValues::Get(std::u16string_view name, VARIANT* value) const {
  if (!value) return E_POINTER;
  return Guard([&] {
    const auto found = values_.find(FoldName(name));
    // Clearing first releases what value held and leaves VT_EMPTY when the name is unknown.
    VariantClear(value);
    if (found == values_.end()) return S_OK;
    return VariantCopy(value, &found->second);
  });
}

HRESULT NamedValues::Put(std::u16string_view name, const VARIANT& value) {
  return Guard([&] {
    norva::Variant copy;
    HRESULT hr = VariantCopyInd(&copy, &value);
    // On a failed copy nothing is stored and the old value under that name stays.
    if (FAILED(hr)) return hr;
    // Replaces any value under the same folded name, so "Count" and "COUNT" share one entry.
    values_[FoldName(name)] = std::move(copy);
    return S_OK;
  });
}

std::map<std::u16string, norva::Variant> NamedValues::TakeAll() { return std::exchange(values_, {}); }

}  // namespace norva::serve
