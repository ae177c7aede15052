// Creating Duktape heaps.
#include "heap.h"

#include <cstdio>
#include <cstdlib>

namespace norva::script::detail {
namespace {

// On a fatal engine error, the message is written to stderr, with a placeholder if it is null, and
// the process aborts.
void FatalError(void*, const char* message) {
  std::fprintf(stderr, "norva: fatal JavaScript engine error: %s\n", message ? message : "(no message)");
  std::fflush(stderr);
  std::abort();
}

}  // namespace

// Only the fatal handler is supplied; the null arguments leave the engine's default allocation
// functions and heap user data.
HeapPtr CreateHeap() { return HeapPtr(duk_create_heap(nullptr, nullptr, nullptr, nullptr, FatalError)); }

}  // namespace norva::script::detail
