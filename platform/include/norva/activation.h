// Object creation through the registry: ProgID and CLSID look-up, loading
// the module named under InprocServer32 and asking it for a class object.
// The runtime's own classes are known without registration.
#pragma once

#include <norva/interfaces.h>

#include <string>
#include <vector>

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_SERVER = 0x15;
inline constexpr DWORD CLSCTX_ALL = 0x17;

NORVA_API void* CoTaskMemAlloc(std::size_t size);
NORVA_API void CoTaskMemFree(void* block);

NORVA_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// *progId is allocated with CoTaskMemAlloc.
NORVA_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
NORVA_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid, void** object);
NORVA_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);

// The signatures of the entry points every module exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

namespace norva {

// A class the runtime serves itself.
struct BuiltinClass {
  CLSID clsid;
  std::vector<std::u16string> progIds;  // the first is the version-dependent one
  HRESULT (*create)(IUnknown* outer, REFIID riid, void** object);
};
NORVA_API const std::vector<BuiltinClass>& BuiltinClasses();

// Loads a module (kept loaded for the life of the process) and returns the
// address of one of its exported entry points. The error info names the
// module and what went wrong.
NORVA_API HRESULT LoadModuleEntry(const std::string& path, const char* entry, void** address);

}  // namespace norva
