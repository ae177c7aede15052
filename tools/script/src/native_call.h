// The frame of every native function of the bridge. Duktape reports errors
// with longjmp, which would skip C++ destructors, so a native function is
// split in two: a body that may hold C++ objects and never lets Duktape
// throw (it leaves either a result or an error object on the value stack),
// and a trivial outer frame that returns the result or throws the error once
// the body's objects are gone.
#pragma once

#include <duktape.h>

namespace norva::script::detail {

enum class Outcome {
  kUndefined,  // nothing pushed; the function returns undefined
  kValue,      // the value on top of the stack is the result
  kThrow,      // the error object on top of the stack is to be thrown
};

using NativeBody = Outcome (*)(duk_context* ctx);

// Runs a body; a C++ exception escaping it becomes an out-of-memory error.
Outcome RunBody(duk_context* ctx, NativeBody body) noexcept;

// Returns the body's result to Duktape, or throws its error.
duk_ret_t Finish(duk_context* ctx, Outcome outcome);

template <NativeBody Body>
duk_ret_t Native(duk_context* ctx) {
  return Finish(ctx, RunBody(ctx, Body));
}

// Duktape operations that may run script code (a getter, a replaced
// built-in) and so may throw, made safe for bodies: each pushes its result,
// or the error, and says which.

// Pushes object[index] of the object at objectIndex.
bool ProtectedGetIndex(duk_context* ctx, duk_idx_t objectIndex, duk_uarridx_t index);

// The time value of a Date at index (milliseconds since 1970, UTC); false
// when the value is no Date. Pushes nothing.
bool ProtectedDateValue(duk_context* ctx, duk_idx_t index, double* milliseconds);

}  // namespace norva::script::detail
