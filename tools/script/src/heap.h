// Duktape heaps as the engine creates them: a fatal error (one no protected
// call caught, which the engine never lets happen on purpose) prints its
// message and aborts, since Duktape cannot go on after one.
#pragma once

#include <duktape.h>

#include <memory>

namespace norva::script::detail {

struct HeapDeleter {
  void operator()(duk_context* ctx) const { duk_destroy_heap(ctx); }
};
using HeapPtr = std::unique_ptr<duk_context, HeapDeleter>;

// Null when the heap cannot be allocated.
HeapPtr CreateHeap();

}  // namespace norva::script::detail
