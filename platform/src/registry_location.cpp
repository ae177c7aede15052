// Resolving the registry file's path from the environment and creating its
// directory on first write.
#include "registry_location.h"

#include <norva/registry.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace norva {
namespace {

// The variable's value, or empty when it is unset.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

// NORVA_REGISTRY is used as given and is the only case with perUser false. XDG_CONFIG_HOME counts
// only when it is absolute, then HOME is tried, and otherwise a per-uid file in /tmp, such as
// /tmp/norva-registry-1000.
RegistryLocation ResolveRegistryLocation() {
  if (std::string explicitFile = Environment("NORVA_REGISTRY"); !explicitFile.empty())
    return {std::move(explicitFile), false};
  if (const std::string config = Environment("XDG_CONFIG_HOME"); config.starts_with('/'))
    return {config + "/norva/registry", true};
  if (const std::string home = Environment("HOME"); !home.empty()) return {home + "/.config/norva/registry", true};
  return {"/tmp/norva-registry-" + std::to_string(::getuid()), true};
}

int CreateRegistryDirectory(const RegistryLocation& location, std::string* failedDirectory) {
  const std::size_t slash = location.file.rfind('/');
  // A path with no slash ("registry") or one directly under the root ("/registry") has no
  // directory to create.
  if (slash == std::string::npos || slash == 0) return 0;
  const std::string directory = location.file.substr(0, slash);
  if (IsDirectory(directory)) return 0;

  // mkdir still applies the process umask to these modes.
  const mode_t mode = location.perUser ? 0700 : 0777;
  // Builds each prefix in turn, starting at the second slash so the leading "/" is not a prefix of
  // its own. "/home/u/.config/norva" creates "/home", "/home/u", "/home/u/.config" and finally the
  // whole path when find returns npos. EEXIST is ignored, so directories that already exist are
  // passed over.
  for (std::size_t end = directory.find('/', 1);; end = directory.find('/', end + 1)) {
    const std::string prefix = directory.substr(0, end);
    if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
      // Saved before the string assignment below, which could change errno.
      const int error = errno;
      *failedDirectory = prefix;
      return error;
    }
    if (end == std::string::npos) return 0;
  }
}

std::string RegistryFilePath() { return ResolveRegistryLocation().file; }

}  // namespace norva
