// Object creation: built-in classes first, then the registry's ProgID and
// CLSID keys and the module named under InprocServer32.
#include <norva/activation.h>
#include <norva/error_info.h>
#include <norva/object.h>
#include <norva/registry.h>
#include <norva/xml.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace norva {
namespace {

// Win32 error codes that reach callers wrapped by HRESULT_FROM_WIN32, so a missing module file and
// a missing export give two distinct HRESULTs.
constexpr DWORD kErrorModNotFound = 126;
constexpr DWORD kErrorProcNotFound = 127;

// Folds only the ASCII capitals A to Z, so ProgID matching ignores case for those letters while
// every other character must match exactly.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Lengths are compared first; folding never changes a length, so strings of different sizes can
// never match.
bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// A linear search of the built-in table; a null result sends the callers on to the registry.
const BuiltinClass* FindBuiltin(REFCLSID clsid) {
  for (const BuiltinClass& c : BuiltinClasses())
    if (c.clsid == clsid) return &c;
  return nullptr;
}

// The class object of a built-in class.
class BuiltinFactory : public IClassFactory, public ObjectRoot {
 public:
  // cls points into the static vector returned by BuiltinClasses, which lives until the process
  // ends, so the factory keeps the pointer without owning it.
  explicit BuiltinFactory(const BuiltinClass* cls) : class_(cls) {}
  HRESULT InternalQueryInterface(REFIID riid, void** out) { return QueryInterfaceMap<IClassFactory>(this, riid, out); }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    // Creation, including aggregation under outer, is left entirely to the class's own create
    // function.
    return class_->create(outer, riid, object);
  }
  // Built-in classes live in this module rather than in a loaded one, so there is nothing to keep
  // loaded and the lock count is ignored.
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  const BuiltinClass* class_;
};

// Records the message as the calling thread's error info under the source Norva.Runtime and hands
// hr back unchanged, so a failing path can return the call's result in one statement.
HRESULT ReportActivationError(HRESULT hr, const std::string& text) {
  SetThreadError(GUID_NULL, u"Norva.Runtime", Utf8ToUtf16(text));
  return hr;
}

}  // namespace

const std::vector<BuiltinClass>& BuiltinClasses() {
  // Built on first use; every listed ProgID is accepted by CLSIDFromProgID, and the first is the
  // one ProgIDFromCLSID reports.
  static const std::vector<BuiltinClass> classes = {
      {CLSID_DOMDocument30, {u"Msxml2.DOMDocument.3.0", u"Msxml2.DOMDocument"}, &CreateXmlDocument},
  };
  return classes;
}

HRESULT LoadModuleEntry(const std::string& path, const char* entry, void** address) {
  if (!entry || !address) return E_POINTER;
  *address = nullptr;
  // The mutex guards the cache of loaded modules, keyed by the path string exactly as given;
  // holding it across dlopen means two threads never load the same path at the same time.
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;
  std::lock_guard lock(mutex);
  // operator[] inserts a null handle for a path not seen before; each failure path below erases it
  // again, so a later call retries instead of finding a null entry.
  void*& handle = loaded[path];
  if (!handle) {
    struct stat info{};
    // stat separates a file that does not exist, reported as module-not-found, from one that
    // dlopen rejects, reported as CO_E_ERRORINDLL with dlerror's text.
    if (::stat(path.c_str(), &info) != 0) {
      loaded.erase(path);
      return ReportActivationError(HRESULT_FROM_WIN32(kErrorModNotFound), "module not found: " + path);
    }
    // Modules stay loaded for the life of the process: their threads and
    // the libraries they use cannot survive an unload.
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
      const char* why = ::dlerror();
      loaded.erase(path);
      return ReportActivationError(CO_E_ERRORINDLL, "cannot load module " + path + ": " + (why ? why : "unknown error"));
    }
  }
  // A missing export leaves the module in the cache, so a later call only repeats the symbol
  // lookup.
  void* symbol = ::dlsym(handle, entry);
  if (!symbol) {
    return ReportActivationError(HRESULT_FROM_WIN32(kErrorProcNotFound),
                                 std::string("module ") + path + " does not export " + entry);
  }
  *address = symbol;
  return S_OK;
}

}  // namespace norva

// A zero-byte request still allocates one byte, so a successful call never returns null.
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  const std::u16string_view name(progId);
  // Built-in ProgIDs are matched first and case-insensitively, so msxml2.domdocument resolves to
  // CLSID_DOMDocument30 without reading the registry.
  for (const norva::BuiltinClass& c : norva::BuiltinClasses()) {
    for (const std::u16string& id : c.progIds) {
      if (norva::SameText(id, name)) {
        *clsid = c.clsid;
        return S_OK;
      }
    }
  }
  // The name is joined into a registry path below, so a backslash would address a different key,
  // and an empty name has no key; both count as bad class strings.
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos) return CO_E_CLASSSTRING;
  norva::RegistryTree registry;
  // The registry is read afresh on each call, and a read failure is passed through unchanged.
  HRESULT hr = norva::ReadRegistry(&registry);
  if (FAILED(hr)) return hr;
  // For the name Foo.Bar the value read is Foo.Bar\CLSID, which must then parse as a GUID.
  auto text = registry.GetValue(std::u16string(name) + u"\\CLSID");
  if (!text) return CO_E_CLASSSTRING;
  auto parsed = norva::ParseGuid(*text);
  if (!parsed) return CO_E_CLASSSTRING;
  *clsid = *parsed;
  return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  std::u16string name;
  if (const norva::BuiltinClass* c = norva::FindBuiltin(clsid)) {
    name = c->progIds.front();
  } else {
    norva::RegistryTree registry;
    HRESULT hr = norva::ReadRegistry(&registry);
    if (FAILED(hr)) return hr;
    auto text = registry.GetValue(u"CLSID\\" + norva::FormatGuid(clsid) + u"\\ProgID");
    // An absent value and an empty one both mean the class is not registered.
    if (!text || text->empty()) return REGDB_E_CLASSNOTREG;
    name = *text;
  }
  // Room for the terminating NUL is included and copied; the caller owns the buffer and frees it
  // with CoTaskMemFree.
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
  *progId = out;
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  // Only in-process servers are served: a context without CLSCTX_INPROC_SERVER finds no class even
  // when one is registered.
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  if (const norva::BuiltinClass* c = norva::FindBuiltin(clsid)) {
    // Each call makes a new factory for the built-in class and queries it for riid.
    return norva::CreateObject<norva::BuiltinFactory>(nullptr, riid, object, c);
  }
  norva::RegistryTree registry;
  HRESULT hr = norva::ReadRegistry(&registry);
  if (FAILED(hr)) return hr;
  // The InprocServer32 value is taken as a file path, converted to UTF-8 for dlopen, and that
  // module's DllGetClassObject is asked for the class object.
  auto path = registry.GetValue(u"CLSID\\" + norva::FormatGuid(clsid) + u"\\InprocServer32");
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
  void* entry = nullptr;
  hr = norva::LoadModuleEntry(norva::Utf16ToUtf8(*path), "DllGetClassObject", &entry);
  if (FAILED(hr)) return hr;
  return reinterpret_cast<DllGetClassObjectFn>(entry)(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // An aggregated object can only hand back its inner IUnknown, so any other interface with an
  // outer object is refused before the class is looked up.
  if (outer && riid != IID_IUnknown) return E_INVALIDARG;
  norva::ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IClassFactory::iid, factory.OutVoid());
  if (FAILED(hr)) return hr;
  // The factory is released when factory goes out of scope; only the created object reaches the
  // caller.
  return factory->CreateInstance(outer, riid, object);
}
