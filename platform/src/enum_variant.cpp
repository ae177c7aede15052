// The standard variant enumerator over a copied array.
#include <norva/enum_variant.h>
#include <norva/object.h>

#include <memory>
#include <mutex>

namespace norva {
namespace {

// The copied items, shared by an enumerator and its clones.
struct Items {
  std::vector<Variant> values;
};

// Each enumerator has its own position, guarded by mutex_, over items that are shared and never
// changed.
class VariantEnumerator : public IEnumVARIANT, public ObjectRoot {
 public:
  VariantEnumerator(std::shared_ptr<const Items> items, std::size_t position)
      : items_(std::move(items)), position_(position) {}

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return QueryInterfaceMap<IEnumVARIANT>(this, riid, out);
  }

  HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    // fetched may be null only when count is at most 1.
    if (!out || (count > 1 && !fetched)) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    ULONG done = 0;
    // For example, 3 items at position 2 with count 2: one item is copied, fetched becomes 1, and
    // the result is S_FALSE.
    while (done < count && position_ < items_->values.size()) {
      VariantInit(&out[done]);
      HRESULT hr = VariantCopy(&out[done], &items_->values[position_]);
      if (FAILED(hr)) {
        // On a failed copy, the variants copied in this call are cleared and fetched reports 0.
        for (ULONG i = 0; i < done; ++i) VariantClear(&out[i]);
        if (fetched) *fetched = 0;
        return hr;
      }
      ++done;
      ++position_;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }

  HRESULT Skip(ULONG count) override {
    std::lock_guard lock(mutex_);
    // position_ never exceeds the size, so left cannot wrap. For 5 items at position 3, Skip(4)
    // moves to 5 and returns S_FALSE.
    const std::size_t left = items_->values.size() - position_;
    position_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }

  HRESULT Reset() override {
    std::lock_guard lock(mutex_);
    position_ = 0;
    return S_OK;
  }

  HRESULT Clone(IEnumVARIANT** copy) override {
    if (!copy) return E_POINTER;
    std::lock_guard lock(mutex_);
    // The clone shares the items and starts at the current position. After that, the two move
    // independently.
    return CreateObject<VariantEnumerator>(nullptr, IEnumVARIANT::iid, reinterpret_cast<void**>(copy), items_,
                                           position_);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const Items> items_;
  std::size_t position_;
};

}  // namespace

HRESULT CreateVariantEnumerator(const VARIANT* items, std::size_t count, IEnumVARIANT** enumerator) {
  // A null item pointer is accepted only for zero items.
  if (!enumerator || (count && !items)) return E_POINTER;
  *enumerator = nullptr;
  auto copy = std::make_shared<Items>();
  copy->values.resize(count);
  // Every item is copied up front, so the caller may change or free its array afterwards. If any
  // copy fails, the partial copy is discarded and *enumerator stays null.
  for (std::size_t i = 0; i < count; ++i) {
    HRESULT hr = VariantCopy(&copy->values[i], &items[i]);
    if (FAILED(hr)) return hr;
  }
  return CreateObject<VariantEnumerator>(nullptr, IEnumVARIANT::iid, reinterpret_cast<void**>(enumerator),
                                         std::shared_ptr<const Items>(std::move(copy)), std::size_t{0});
}

}  // namespace norva
