// The collections' enumerator: argument checks in front of the runtime's
// variant enumerator.
#include "item_enumerator.h"

#include <norva/enum_variant.h>
#include <norva/hosting/module.h>

namespace norva::parcel {
namespace {

// Forwards every call to items_ after first rejecting the argument combinations the header lists.
class ItemEnumerator : public IEnumVARIANT, public ObjectRoot {
 public:
  explicit ItemEnumerator(ComPtr<IEnumVARIANT> items) : items_(std::move(items)) {}

  HRESULT InternalQueryInterface(REFIID riid, void** out) { return QueryInterfaceMap<IEnumVARIANT>(this, riid, out); }

  HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    // The fetched count is zeroed before any check, so even a refused call reports no items
    // fetched.
    if (fetched) *fetched = 0;
    if (count == 0) return E_INVALIDARG;
    // One item may be asked for without a fetched pointer, but a request for more needs one.
    if (!items || (count != 1 && !fetched)) return E_POINTER;
    return items_->Next(count, items, fetched);
  }
  HRESULT Skip(ULONG count) override {
    if (count == 0) return E_INVALIDARG;
    return items_->Skip(count);
  }
  HRESULT Reset() override { return items_->Reset(); }
  HRESULT Clone(IEnumVARIANT** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    ComPtr<IEnumVARIANT> items;
    HRESULT hr = items_->Clone(items.Out());
    if (FAILED(hr)) return hr;
    // The clone gets a wrapper of its own, so the checks also apply to the copy; its position is
    // whatever the inner Clone gives.
    return Wrap(std::move(items), IEnumVARIANT::iid, reinterpret_cast<void**>(copy));
  }

  static HRESULT Wrap(ComPtr<IEnumVARIANT> items, REFIID riid, void** out) {
    return CreateObject<ItemEnumerator, hosting::ModuleLock>(nullptr, riid, out, std::move(items));
  }

 private:
  ComPtr<IEnumVARIANT> items_;
};

}  // namespace

HRESULT CreateItemEnumerator(const std::vector<Variant>& items, IUnknown** enumerator) {
  ComPtr<IEnumVARIANT> copy;
  // The runtime enumerator is built from the vector's data, and the caller's vector need not
  // outlive this call.
  HRESULT hr = CreateVariantEnumerator(items.data(), items.size(), copy.Out());
  if (FAILED(hr)) return hr;
  return ItemEnumerator::Wrap(std::move(copy), IUnknown::iid, reinterpret_cast<void**>(enumerator));
}

}  // namespace norva::parcel
