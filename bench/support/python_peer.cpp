// Choosing the peers' Python.
#include "python_peer.h"

#include <unistd.h>

namespace norva::bench {

std::string PeerPython(const std::string& given) {
  if (!given.empty()) return given;
  constexpr char kSystemPython[] = "/usr/bin/python3";
  // An empty given path falls back to the system python when it is executable, else to a bare name
  // that relies on PATH.
  return ::access(kSystemPython, X_OK) == 0 ? kSystemPython : "python3";
}

}  // namespace norva::bench
