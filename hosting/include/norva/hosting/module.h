// What a module tells the hosting code about itself: its classes with their
// identities and registry texts, its type library and its interfaces. The
// module entry points (DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer, DllUnregisterServer) are built from this.
#pragma once

#include <norva/object.h>

#include <span>
#include <string>

namespace norva::hosting {

using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);

struct ClassEntry {
  const CLSID& clsid;
  const char16_t* progId;                     // version-dependent, e.g. "NORVA.Upload.1"
  const char16_t* versionIndependentProgId;   // e.g. "NORVA.Upload"
  const char16_t* description;                // e.g. "Upload Class"
  const char16_t* threadingModel;             // "Free", "Both", ...
  bool mainClass;  // gets CurVer, Programmable and TypeLib entries
  CreateFunction create;
};

struct InterfaceEntry {
  const IID& iid;
  const char16_t* name;
};

struct TypeLibraryEntry {
  const GUID& libid;
  const char16_t* name;        // e.g. "PARCELLib"
  const char16_t* helpString;  // e.g. "Parcel 1.0 Type Library"
  const char16_t* version;     // "1.0"
  const char16_t* locale;      // "409"
};

struct ModuleDefinition {
  std::span<const ClassEntry> classes;
  std::span<const InterfaceEntry> interfaces;
  TypeLibraryEntry typeLibrary;
};

// Defined once by every module.
const ModuleDefinition& ThisModule();

// Live objects and class-object locks of this module.
ModuleCount& ModuleLockCount();

// The counter policy for this module's objects.
struct ModuleLock {
  static void Lock() { ModuleLockCount().Lock(); }
  static void Unlock() { ModuleLockCount().Unlock(); }
};

// Creates an object of this module (aggregated when outer is given).
template <class T>
HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  return CreateObject<T, ModuleLock>(outer, riid, object);
}

template <class T>
using ModuleObjectPtr = ObjectPtr<T, ModuleLock>;

template <class T, class... Args>
HRESULT MakeModuleObject(ModuleObjectPtr<T>* out, Args&&... args) {
  return MakeObject<T, ModuleLock>(out, std::forward<Args>(args)...);
}

// Creates any class of this module through its class object.
HRESULT CreateModuleInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** object);

// The full path of this module's shared object.
std::string ModulePath();

}  // namespace norva::hosting
