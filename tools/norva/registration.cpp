// norva register / unregister: run a module's own registration entry.
#include "commands.h"

#include <norva/activation.h>
#include <norva/registry.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace norva::cli {
namespace {

// Register and Unregister share this path: check the arguments, resolve the module, load the named
// entry point and call it. It returns 2 for wrong usage, 1 for a missing module or a failed load
// or call, and 0 on success.
int RunEntry(const Arguments& args, const char* command, const char* entry, const char* done) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: norva %s MODULE.so\n", command);
    return 2;
  }
  char resolved[PATH_MAX];
  // realpath both checks that the module exists and yields its absolute path, so the load and the
  // messages use the same full name whatever relative path was typed.
  if (!::realpath(args[0].c_str(), resolved)) {
    std::fprintf(stderr, "norva: no such module: %s\n", args[0].c_str());
    return 1;
  }
  void* address = nullptr;
  HRESULT hr = LoadModuleEntry(resolved, entry, &address);
  if (FAILED(hr)) return ReportFailure(std::string("loading ") + resolved, hr);
  // DllUnregisterServer is called through the same function type as DllRegisterServer, since both
  // take no arguments and return an HRESULT.
  hr = reinterpret_cast<DllRegisterServerFn>(address)();
  if (FAILED(hr)) return ReportFailure(std::string(entry) + " of " + resolved, hr);
  // Prints the registry file path so the user sees which file the entry was written to or removed
  // from.
  std::printf("%s %s in %s\n", done, resolved, RegistryFilePath().c_str());
  return 0;
}

}  // namespace

int Register(const Arguments& args) { return RunEntry(args, "register", "DllRegisterServer", "registered"); }
int Unregister(const Arguments& args) { return RunEntry(args, "unregister", "DllUnregisterServer", "unregistered"); }

}  // namespace norva::cli
