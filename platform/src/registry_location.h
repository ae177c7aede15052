// Where the registry file lives and how its directory is created.
#pragma once

#include <string>

namespace norva {

struct RegistryLocation {
  std::string file;
  // The file is in the user's own configuration directory (not chosen
  // through NORVA_REGISTRY), whose new directories are private to the user.
  bool perUser = false;
};

RegistryLocation ResolveRegistryLocation();

// Creates the directory holding location.file and any missing parents.
// Returns 0, or the errno value with *failedDirectory set to the directory
// that could not be created.
int CreateRegistryDirectory(const RegistryLocation& location, std::string* failedDirectory);

}  // namespace norva
