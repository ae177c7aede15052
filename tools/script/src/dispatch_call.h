// Calls into IDispatch from the bridge: arguments converted from the value
// stack, the thread's error info cleared before the call and collected
// after a failure.
#pragma once

#include "automation_error.h"
#include "native_call.h"

#include <norva/variant.h>

#include <string_view>
#include <vector>

namespace norva::script::detail {

// Arguments in the order IDispatch::Invoke takes them: the last one first.
using ReversedArguments = std::vector<Variant>;

// Converts the values at [first, first + count) of the stack.
HRESULT CollectArguments(duk_context* ctx, duk_idx_t first, duk_idx_t count, ReversedArguments* arguments,
                         std::u16string_view member, Failure* failure);

// Invokes one member. For a property put the first of the reversed
// arguments is the value (the named DISPID_PROPERTYPUT argument) and no
// result is asked for.
HRESULT InvokeMember(IDispatch* object, DISPID id, WORD flags, ReversedArguments& arguments, Variant* result,
                     Failure* failure);

// Calls a member as a method or parameterized property get with the values
// at [first, first + count) and pushes its converted result or the error.
Outcome CallMember(duk_context* ctx, IDispatch* object, DISPID id, duk_idx_t first, duk_idx_t count,
                   std::u16string_view member);

}  // namespace norva::script::detail
