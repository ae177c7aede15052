// The frame of the bridge's native functions and its protected operations.
#include "native_call.h"

#include "automation_error.h"
#include "realm.h"

#include <exception>

namespace norva::script::detail {

Outcome RunBody(duk_context* ctx, NativeBody body) noexcept {
  try {
    return body(ctx);
  } catch (const std::exception&) {
    PushFailure(ctx, Failure{E_OUTOFMEMORY, {}, {}}, u"");
    return Outcome::kThrow;
  }
}

duk_ret_t Finish(duk_context* ctx, Outcome outcome) {
  switch (outcome) {
    case Outcome::kUndefined:
      return 0;
    case Outcome::kValue:
      return 1;
    case Outcome::kThrow:
      break;
  }
  return duk_throw(ctx);
}

namespace {

// A safe call runs in its caller's frame: the argument is on top.
duk_ret_t GetIndex(duk_context* ctx, void* udata) {
  duk_get_prop_index(ctx, -1, *static_cast<const duk_uarridx_t*>(udata));
  return 1;
}

}  // namespace

bool ProtectedGetIndex(duk_context* ctx, duk_idx_t objectIndex, duk_uarridx_t index) {
  duk_dup(ctx, objectIndex);
  return duk_safe_call(ctx, GetIndex, &index, 1, 1) == DUK_EXEC_SUCCESS;
}

bool ProtectedDateValue(duk_context* ctx, duk_idx_t index, double* milliseconds) {
  index = duk_normalize_index(ctx, index);
  PushRealmValue(ctx, RealmValue::kDateGetTime);
  duk_dup(ctx, index);
  const bool isDate = duk_pcall_method(ctx, 0) == DUK_EXEC_SUCCESS && duk_is_number(ctx, -1);
  if (isDate) *milliseconds = duk_get_number(ctx, -1);
  duk_pop(ctx);
  return isDate;
}

}  // namespace norva::script::detail
