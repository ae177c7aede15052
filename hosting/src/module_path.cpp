// Finds the shared object this code was linked into.
#include <norva/hosting/module.h>

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace norva::hosting {

std::string ModulePath() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (::realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

}  // namespace norva::hosting
