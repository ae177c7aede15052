// The four entry points a module exports.
#include "registration.h"

#include <norva/activation.h>

extern "C" NORVA_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return norva::hosting::GetModuleClassObject(clsid, riid, object);
}

extern "C" NORVA_API HRESULT DllCanUnloadNow() {
  return norva::hosting::ModuleLockCount().Count() == 0 ? S_OK : S_FALSE;
}

extern "C" NORVA_API HRESULT DllRegisterServer() {
  return norva::hosting::RegisterModule(norva::hosting::ThisModule(), norva::hosting::ModulePath());
}

extern "C" NORVA_API HRESULT DllUnregisterServer() {
  return norva::hosting::UnregisterModule(norva::hosting::ThisModule());
}

// The entry points keep the signatures the runtime calls them through.
static_assert(std::is_same_v<decltype(&DllGetClassObject), DllGetClassObjectFn>);
static_assert(std::is_same_v<decltype(&DllCanUnloadNow), DllCanUnloadNowFn>);
