// The frame for implementing objects: atomic reference counts, identity,
// interface look-up, aggregation (an outer object controls our lifetime and
// our IUnknown through a separate non-delegating inner unknown) and the
// counts of live objects that a module keeps for DllCanUnloadNow.
//
// An implementation class derives from its interfaces and from ObjectRoot
// and provides
//   HRESULT InternalQueryInterface(REFIID riid, void** out);
// usually by returning QueryInterfaceMap<Primary, Others...>(this, riid, out).
// ComObject<T> completes it with the IUnknown methods; CreateObject and
// MakeObject construct it.
#pragma once

#include <norva/com_ptr.h>
#include <norva/interfaces.h>

#include <atomic>
#include <memory>
#include <type_traits>

namespace norva {

// Counts live objects and class-object locks of one module.
class ModuleCount {
 public:
  void Lock() { count_.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { count_.fetch_sub(1, std::memory_order_acq_rel); }
  long Count() const { return count_.load(std::memory_order_acquire); }

 private:
  std::atomic<long> count_{0};
};

// Counter policy for objects that belong to no module (the runtime's own).
struct NoModuleCount {
  static void Lock() {}
  static void Unlock() {}
};

class ObjectRoot {
 public:
  // Called once the object holds its first reference; a failure destroys it.
  HRESULT FinalConstruct() { return S_OK; }

  // The outer object's unknown when aggregated, else this object's identity.
  IUnknown* ControllingUnknown() const { return controlling_; }
  bool IsAggregated() const { return aggregated_; }

  void SetControllingUnknown(IUnknown* unknown, bool aggregated) {
    controlling_ = unknown;
    aggregated_ = aggregated;
  }

 protected:
  ObjectRoot() = default;
  ~ObjectRoot() = default;

 private:
  IUnknown* controlling_ = nullptr;
  bool aggregated_ = false;
};

// Answers riid from the listed interfaces; the first answers IUnknown (and
// IDispatch, when it is a dual interface). The pointer returned holds a
// reference.
template <class Primary, class... Others, class Self>
HRESULT QueryInterfaceMap(Self* self, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IUnknown* found = nullptr;
  if (riid == IUnknown::iid) {
    found = static_cast<Primary*>(self);
  } else if constexpr (std::is_base_of_v<IDispatch, Primary>) {
    if (riid == IDispatch::iid) found = static_cast<IDispatch*>(static_cast<Primary*>(self));
  }
  [[maybe_unused]] auto tryOne = [&](IUnknown* candidate, REFIID candidateIid) {
    if (!found && riid == candidateIid) found = candidate;
  };
  (tryOne(static_cast<Others*>(self), Others::iid), ...);
  if (!found && riid == Primary::iid) found = static_cast<Primary*>(self);
  if (!found) return E_NOINTERFACE;
  found->AddRef();
  *out = found;
  return S_OK;
}

template <class T, class Counter = NoModuleCount>
class ComObject final : public T {
 public:
  template <class... Args>
  explicit ComObject(IUnknown* outer, Args&&... args) : T(std::forward<Args>(args)...), inner_(this) {
    Counter::Lock();
    IUnknown* identity = outer ? outer : static_cast<IUnknown*>(IdentityOf());
    this->SetControllingUnknown(identity, outer != nullptr);
  }
  ~ComObject() { Counter::Unlock(); }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (this->IsAggregated()) return this->ControllingUnknown()->QueryInterface(riid, out);
    return this->InternalQueryInterface(riid, out);
  }
  ULONG AddRef() override {
    if (this->IsAggregated()) return this->ControllingUnknown()->AddRef();
    return InnerAddRef();
  }
  ULONG Release() override {
    if (this->IsAggregated()) return this->ControllingUnknown()->Release();
    return InnerRelease();
  }

  // The non-delegating unknown that an outer object holds.
  IUnknown* InnerUnknown() { return &inner_; }

 private:
  IUnknown* IdentityOf() {
    void* p = nullptr;
    // The identity is whatever the class answers for IUnknown; the lookup
    // must not count a reference yet, so take the pointer and undo it below.
    if (SUCCEEDED(T::InternalQueryInterface(IUnknown::iid, &p))) {
      refs_.fetch_sub(1, std::memory_order_relaxed);
    }
    return static_cast<IUnknown*>(p);
  }
  ULONG InnerAddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG InnerRelease() {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      refs_.store(1, std::memory_order_relaxed);  // guards against re-entry while tearing down
      std::unique_ptr<ComObject> self(this);
    }
    return left;
  }

  class NonDelegatingUnknown final : public IUnknown {
   public:
    explicit NonDelegatingUnknown(ComObject* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID riid, void** out) override {
      if (!out) return E_POINTER;
      if (riid == IUnknown::iid) {
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      return owner_->InternalQueryInterface(riid, out);
    }
    ULONG AddRef() override { return owner_->InnerAddRef(); }
    ULONG Release() override { return owner_->InnerRelease(); }

   private:
    ComObject* owner_;
  };

  std::atomic<ULONG> refs_{0};
  NonDelegatingUnknown inner_;
};

// Constructs a non-aggregated object and hands over its first reference.
template <class T, class Counter = NoModuleCount, class... Args>
HRESULT MakeObject(ComPtr<ComObject<T, Counter>>* out, Args&&... args) {
  if (!out) return E_POINTER;
  auto owner = std::make_unique<ComObject<T, Counter>>(nullptr, std::forward<Args>(args)...);
  auto* object = owner.release();
  object->InnerUnknown()->AddRef();
  auto held = ComPtr<ComObject<T, Counter>>::Attach(object);
  HRESULT hr = object->FinalConstruct();
  if (FAILED(hr)) return hr;
  *out = std::move(held);
  return S_OK;
}

// Constructs an object, aggregated when outer is given (then riid must be
// IUnknown and the inner unknown is returned), and answers riid.
template <class T, class Counter = NoModuleCount, class... Args>
HRESULT CreateObject(IUnknown* outer, REFIID riid, void** out, Args&&... args) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer && riid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
  auto owner = std::make_unique<ComObject<T, Counter>>(outer, std::forward<Args>(args)...);
  auto* object = owner.release();
  IUnknown* inner = object->InnerUnknown();
  inner->AddRef();
  HRESULT hr = object->FinalConstruct();
  if (SUCCEEDED(hr)) hr = inner->QueryInterface(riid, out);
  inner->Release();
  return hr;
}

template <class T, class Counter = NoModuleCount>
using ObjectPtr = ComPtr<ComObject<T, Counter>>;

}  // namespace norva
