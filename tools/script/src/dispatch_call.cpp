// Invoking automation members for the script.
#include "dispatch_call.h"

#include <norva/error_info.h>
#include <norva/script/values.h>

#include <string>

namespace norva::script::detail {

// The static_assert lets a vector of Variant be handed to DISPPARAMS as a VARIANT array, which
// InvokeMember does with arguments.data().
static_assert(sizeof(Variant) == sizeof(VARIANT), "the arguments are passed as an array of VARIANT");

HRESULT CollectArguments(duk_context* ctx, duk_idx_t first, duk_idx_t count, ReversedArguments* arguments,
                         std::u16string_view member, Failure* failure) {
  arguments->clear();
  arguments->resize(static_cast<std::size_t>(count));
  for (duk_idx_t i = 0; i < count; ++i) {
    // Script argument i goes to slot count-1-i. With three arguments, the first lands in slot 2
    // and the third in slot 0, which is the last-first order that Invoke takes.
    Variant& slot = (*arguments)[static_cast<std::size_t>(count - 1 - i)];
    const HRESULT hr = ToVariant(ctx, first + i, &slot);
    if (FAILED(hr)) {
      std::u16string description(member);
      // Arguments are numbered from 1 in the message. For example, if the second argument of
      // member Add fails, the text is "Add argument 2: " followed by the HRESULT text.
      description += u" argument " + Utf8ToUtf16(std::to_string(i + 1)) + u": " + Utf8ToUtf16(HresultText(hr));
      *failure = Failure{hr, {}, std::move(description)};
      return hr;
    }
  }
  return S_OK;
}

HRESULT InvokeMember(IDispatch* object, DISPID id, WORD flags, ReversedArguments& arguments, Variant* result,
                     Failure* failure) {
  DISPID putId = DISPID_PROPERTYPUT;
  const bool isPut = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  // For a put, the single named argument DISPID_PROPERTYPUT marks arguments[0], the last script
  // argument, as the new value. putId must outlive the Invoke call, because DISPPARAMS points at
  // it.
  DISPPARAMS params{arguments.data(), isPut ? &putId : nullptr, static_cast<UINT>(arguments.size()), isPut ? 1u : 0u};
  EXCEPINFO excepInfo{};
  UINT argErr = 0;
  // Clearing the result first releases whatever it held, so Invoke writes into an empty VARIANT.
  if (result) result->Clear();
  SetErrorInfo(0, nullptr);
  // A put passes a null result, which is the "no result asked for" rule from the header.
  const HRESULT hr = object->Invoke(id, GUID_NULL, 0, flags, &params, isPut ? nullptr : result, &excepInfo, &argErr);
  if (FAILED(hr)) *failure = FailureOfInvoke(hr, &excepInfo);
  return hr;
}

Outcome CallMember(duk_context* ctx, IDispatch* object, DISPID id, duk_idx_t first, duk_idx_t count,
                   std::u16string_view member) {
  // When PushCallRefusal returns true, nothing is converted or invoked and the outcome is a throw.
  if (PushCallRefusal(ctx)) return Outcome::kThrow;
  ReversedArguments arguments;
  Failure failure;
  Variant result;
  HRESULT hr = CollectArguments(ctx, first, count, &arguments, member, &failure);
  if (SUCCEEDED(hr))
    hr = InvokeMember(object, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments, &result, &failure);
  if (FAILED(hr)) {
    // failure was filled either by CollectArguments or by InvokeMember, whichever step failed.
    PushFailure(ctx, failure, member);
    return Outcome::kThrow;
  }
  PushVariant(ctx, result);
  return Outcome::kValue;
}

}  // namespace norva::script::detail
