// What the bridge's native functions need to know about the context that
// runs them: the deadline and whether the host stopped the script.
#pragma once

#include <norva/types.h>

#include <duktape.h>

#include <chrono>

namespace norva::script::detail {

struct HeapState {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool stopRequested = false;
  HRESULT stopNumber = S_OK;
};

// Records the state of the heap ctx belongs to; it must outlive the heap.
void AttachHeapState(duk_context* ctx, HeapState* state);

// The state of the heap ctx belongs to; null for a heap without one.
HeapState* HeapStateOf(duk_context* ctx);

}  // namespace norva::script::detail
