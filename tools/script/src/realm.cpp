// The bridge's values per global environment and per heap.
#include "realm.h"

namespace norva::script::detail {
namespace {

// Hidden symbols keep these keys out of reach of script code. A value outside the enum maps to a
// key no setter writes.
const char* KeyOf(RealmValue which) {
  switch (which) {
    case RealmValue::kDateConstructor:
      return DUK_HIDDEN_SYMBOL("norvaDate");
    case RealmValue::kDateGetTime:
      return DUK_HIDDEN_SYMBOL("norvaGetTime");
    case RealmValue::kVBArrayPrototype:
      return DUK_HIDDEN_SYMBOL("norvaVBArray");
    case RealmValue::kEnumeratorPrototype:
      return DUK_HIDDEN_SYMBOL("norvaEnumerator");
  }
  return DUK_HIDDEN_SYMBOL("norvaUnknown");
}

const char* KeyOf(HeapValue which) {
  switch (which) {
    case HeapValue::kProxyHandler:
      return DUK_HIDDEN_SYMBOL("norvaProxyHandler");
    case HeapValue::kReleaseDispatch:
      return DUK_HIDDEN_SYMBOL("norvaReleaseDispatch");
    case HeapValue::kDestroyArray:
      return DUK_HIDDEN_SYMBOL("norvaDestroyArray");
    case HeapValue::kReleaseEnum:
      return DUK_HIDDEN_SYMBOL("norvaReleaseEnum");
  }
  return DUK_HIDDEN_SYMBOL("norvaUnknown");
}

}  // namespace

// The global stash belongs to one global environment, so each environment has its own copy of
// these values.
void PushRealmValue(duk_context* ctx, RealmValue which) {
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, KeyOf(which));
  duk_remove(ctx, -2);
}

// The heap stash is shared by every thread and global environment of the heap.
void PushHeapValue(duk_context* ctx, HeapValue which) {
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, KeyOf(which));
  duk_remove(ctx, -2);
}

// The stack goes from [value] to [value, stash], then [stash, value]; the put consumes the value
// and the pop drops the stash, leaving the stack as it was before the value was pushed.
void SetRealmValue(duk_context* ctx, RealmValue which) {
  duk_push_global_stash(ctx);
  duk_swap_top(ctx, -2);
  duk_put_prop_string(ctx, -2, KeyOf(which));
  duk_pop(ctx);
}

void SetHeapValue(duk_context* ctx, HeapValue which) {
  duk_push_heap_stash(ctx);
  duk_swap_top(ctx, -2);
  duk_put_prop_string(ctx, -2, KeyOf(which));
  duk_pop(ctx);
}

}  // namespace norva::script::detail
