// Placeholder until the command is written; replaced by its implementation.
#include "commands.h"

#include <cstdio>

namespace norva::cli {

int RunScript(const Arguments&) {
  std::fprintf(stderr, "norva: not available yet\n");
  return 2;
}

}  // namespace norva::cli
