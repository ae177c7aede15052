// The context's state, found from any thread of its heap.
#include "heap_state.h"

namespace norva::script::detail {
namespace {

constexpr const char* kStateKey = DUK_HIDDEN_SYMBOL("norvaHeapState");

}  // namespace

void AttachHeapState(duk_context* ctx, HeapState* state) {
  duk_push_heap_stash(ctx);
  duk_push_pointer(ctx, state);
  duk_put_prop_string(ctx, -2, kStateKey);
  duk_pop(ctx);
}

HeapState* HeapStateOf(duk_context* ctx) {
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kStateKey);
  auto* state = static_cast<HeapState*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return state;
}

}  // namespace norva::script::detail
