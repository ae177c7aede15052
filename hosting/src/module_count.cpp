// The module's count of live objects and class-object locks.
#include <norva/hosting/module.h>

namespace norva::hosting {

ModuleCount& ModuleLockCount() {
  static ModuleCount count;
  return count;
}

}  // namespace norva::hosting
