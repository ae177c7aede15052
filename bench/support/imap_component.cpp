// Registering the imap module privately and creating NORVA.IMAP by ProgID.
#include "imap_component.h"

#include <norva/activation.h>
#include <norva/bstr.h>
#include <norva/error_info.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace norva::bench {
namespace {

// The module path is made absolute, its DllRegisterServer entry is loaded, and that entry's own
// HRESULT is returned.
HRESULT RegisterModule(const std::string& modulePath) {
  char resolved[PATH_MAX];
  if (!::realpath(modulePath.c_str(), resolved)) {
    std::fprintf(stderr, "module not found: %s\n", modulePath.c_str());
    return E_FAIL;
  }
  void* entry = nullptr;
  const HRESULT hr = LoadModuleEntry(resolved, "DllRegisterServer", &entry);
  if (FAILED(hr)) return hr;
  return reinterpret_cast<DllRegisterServerFn>(entry)();
}

}  // namespace

ImapComponent::~ImapComponent() {
  // The object is released before its registry directory is removed.
  object_.Reset();
  if (registryDirectory_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(registryDirectory_, ignored);
}

HRESULT ImapComponent::Create(const std::string& modulePath) {
  // mkdtemp fills in the XXXXXX in place, giving each run its own directory.
  char directory[] = "/tmp/norva-bench-registry-XXXXXX";
  if (!::mkdtemp(directory)) return E_FAIL;
  registryDirectory_ = directory;
  ::setenv("NORVA_REGISTRY", (registryDirectory_ + "/registry").c_str(), 1);
  HRESULT hr = RegisterModule(modulePath);
  if (FAILED(hr)) return hr;
  CLSID clsid{};
  hr = CLSIDFromProgID(u"NORVA.IMAP", &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IIMAP::iid, object_.OutVoid());
}

std::string DescribeFailure(HRESULT hr) {
  char code[16];
  // The code is formatted as eight uppercase hex digits. A description from the thread's error
  // info, when present, follows after ": ".
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  ErrorTexts texts;
  if (!TakeThreadError(&texts) || texts.description.empty()) return code;
  return std::string(code) + ": " + Utf16ToUtf8(texts.description);
}

}  // namespace norva::bench
