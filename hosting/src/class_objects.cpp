// Class objects: one per class of the module, made on first request and
// kept until the module goes away. Creation through them supports
// aggregation; LockServer counts in the module's lock count.
#include <norva/hosting/module.h>

#include <memory>
#include <mutex>
#include <vector>

namespace norva::hosting {
namespace {

// A class factory tied to one ClassEntry. It keeps only the pointer it was given, so that entry
// must stay valid for as long as the factory lives.
class ClassObject : public IClassFactory, public ObjectRoot {
 public:
  explicit ClassObject(const ClassEntry* entry) : entry_(entry) {}
  HRESULT InternalQueryInterface(REFIID riid, void** out) { return QueryInterfaceMap<IClassFactory>(this, riid, out); }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    // The out-pointer is cleared before anything else, so every failure after this point leaves it
    // null.
    if (!object) return E_POINTER;
    *object = nullptr;
    // With an outer object, only IUnknown may be asked for, because the aggregating object needs
    // the inner object's own unknown. Any other interface gives CLASS_E_NOAGGREGATION before the
    // entry's create function runs.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    return entry_->create(outer, riid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    // Lock and Unlock move the module-wide count that DllCanUnloadNow compares with zero. Every
    // Lock therefore needs a matching Unlock, or the module is never unloadable.
    if (lock) ModuleLockCount().Lock();
    else ModuleLockCount().Unlock();
    return S_OK;
  }

 private:
  const ClassEntry* entry_;
};

struct ClassObjectTable {
  std::mutex mutex;
  // One slot per entry of the module's class list, at the same index. A slot stays empty until its
  // class is first requested.
  std::vector<ComPtr<IClassFactory>> objects;
};

ClassObjectTable& Table() {
  static ClassObjectTable table;
  return table;
}

}  // namespace

HRESULT GetModuleClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const auto classes = ThisModule().classes;
  ClassObjectTable& table = Table();
  std::lock_guard lock(table.mutex);
  // Sizes the slots to the class list so that slot i pairs with classes[i]; any new slots start
  // empty.
  table.objects.resize(classes.size());
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (classes[i].clsid != clsid) continue;
    if (!table.objects[i]) {
      // The factory is made while the lock is held, so two first requests that race still create
      // only one factory per class. The table keeps that reference until the module goes away.
      HRESULT hr = CreateObject<ClassObject>(nullptr, IClassFactory::iid, table.objects[i].OutVoid(), &classes[i]);
      if (FAILED(hr)) return hr;
    }
    // The caller gets its own reference from QueryInterface on the cached factory.
    return table.objects[i]->QueryInterface(riid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CreateModuleInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** object) {
  ComPtr<IClassFactory> factory;
  // Goes through the cached factory, so the aggregation rule in CreateInstance applies here too.
  HRESULT hr = GetModuleClassObject(clsid, IClassFactory::iid, factory.OutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, riid, object);
}

}  // namespace norva::hosting
