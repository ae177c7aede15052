// Enumerator objects over IEnumVARIANT and arrays.
#include "enumerator.h"

#include "automation_error.h"
#include "dispatch_call.h"
#include "dispatch_proxy.h"
#include "native_call.h"
#include "realm.h"
#include "vb_array.h"

#include <norva/com_ptr.h>
#include <norva/script/values.h>

namespace norva::script::detail {
namespace {

// Hidden state on each Enumerator object: the raw IEnumVARIANT pointer, or an array with an index.
// The current item and the at-end flag are kept in either mode.
constexpr const char* kEnumKey = DUK_HIDDEN_SYMBOL("norvaEnum");
constexpr const char* kArrayKey = DUK_HIDDEN_SYMBOL("norvaItems");
constexpr const char* kIndexKey = DUK_HIDDEN_SYMBOL("norvaIndex");
constexpr const char* kItemKey = DUK_HIDDEN_SYMBOL("norvaItem");
constexpr const char* kAtEndKey = DUK_HIDDEN_SYMBOL("norvaAtEnd");

constexpr const char16_t* kMember = u"Enumerator";

IEnumVARIANT* EnumOf(duk_context* ctx, duk_idx_t self) {
  duk_get_prop_string(ctx, self, kEnumKey);
  auto* items = static_cast<IEnumVARIANT*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  return items;
}

// Reaching the end also clears the item, so item() returns undefined after the last element.
void SetAtEnd(duk_context* ctx, duk_idx_t self, bool atEnd) {
  duk_push_boolean(ctx, atEnd);
  duk_put_prop_string(ctx, self, kAtEndKey);
  if (atEnd) {
    duk_push_undefined(ctx);
    duk_put_prop_string(ctx, self, kItemKey);
  }
}

// Moves to the current position's item: the array element at the index, or
// the enumerator's next item.
Outcome Fetch(duk_context* ctx, duk_idx_t self) {
  // Array mode is chosen when the items key exists. Otherwise the undefined that
  // duk_get_prop_string pushed is popped below.
  if (duk_get_prop_string(ctx, self, kArrayKey)) {
    const duk_idx_t items = duk_get_top_index(ctx);
    duk_get_prop_string(ctx, self, kIndexKey);
    const auto index = static_cast<duk_uarridx_t>(duk_get_uint(ctx, -1));
    duk_pop(ctx);
    // For example, with a three-element array the index reaches 3 after the last moveNext, and the
    // enumerator goes to its end.
    if (index >= duk_get_length(ctx, items)) {
      duk_pop(ctx);
      SetAtEnd(ctx, self, true);
      return Outcome::kUndefined;
    }
    // The element is pushed above the array; removing the array leaves the element on top so it
    // can be stored as the item.
    const bool read = ProtectedGetIndex(ctx, items, index);
    duk_remove(ctx, items);
    if (!read) return Outcome::kThrow;
    duk_put_prop_string(ctx, self, kItemKey);
    SetAtEnd(ctx, self, false);
    return Outcome::kUndefined;
  }
  duk_pop(ctx);
  IEnumVARIANT* items = EnumOf(ctx, self);
  if (!items) {
    SetAtEnd(ctx, self, true);
    return Outcome::kUndefined;
  }
  // When PushCallRefusal returns true, Next is not called and the outcome is a throw.
  if (PushCallRefusal(ctx)) return Outcome::kThrow;
  Variant item;
  ULONG fetched = 0;
  const HRESULT hr = items->Next(1, &item, &fetched);
  if (FAILED(hr)) {
    PushFailure(ctx, FailureOfCall(hr), u"Enumerator.moveNext");
    return Outcome::kThrow;
  }
  // S_FALSE, or a success with nothing fetched, means the enumerator is exhausted rather than
  // failed.
  if (hr != S_OK || fetched != 1) {
    SetAtEnd(ctx, self, true);
    return Outcome::kUndefined;
  }
  PushVariant(ctx, item);
  duk_put_prop_string(ctx, self, kItemKey);
  SetAtEnd(ctx, self, false);
  return Outcome::kUndefined;
}

// Opens the collection's enumerator: _NewEnum as a method or property.
Outcome OpenEnumerator(duk_context* ctx, duk_idx_t self, IDispatch* collection) {
  if (PushCallRefusal(ctx)) return Outcome::kThrow;
  ReversedArguments none;
  Variant result;
  Failure failure;
  const HRESULT hr =
      InvokeMember(collection, DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, &result, &failure);
  if (FAILED(hr)) {
    // A missing _NewEnum is reported as DISP_E_NOTACOLLECTION rather than as a missing member.
    if (hr == DISP_E_MEMBERNOTFOUND) failure = Failure{DISP_E_NOTACOLLECTION, {}, u"The object is not a collection."};
    PushFailure(ctx, failure, kMember);
    return Outcome::kThrow;
  }
  IUnknown* unknown = result.vt == VT_UNKNOWN    ? result.punkVal
                      : result.vt == VT_DISPATCH ? static_cast<IUnknown*>(result.pdispVal)
                                                 : nullptr;
  ComPtr<IEnumVARIANT> items;
  // The _NewEnum result is accepted as VT_UNKNOWN or VT_DISPATCH, but only if it answers
  // QueryInterface for IEnumVARIANT.
  if (!unknown || FAILED(unknown->QueryInterface(IEnumVARIANT::iid, items.OutVoid())) || !items) {
    PushFailure(ctx, Failure{DISP_E_NOTACOLLECTION, {}, u"The object is not a collection."}, kMember);
    return Outcome::kThrow;
  }
  // The finalizer is set before the pointer is stored. Detach hands the reference to the object,
  // and ReleaseEnum gives it back.
  PushHeapValue(ctx, HeapValue::kReleaseEnum);
  duk_set_finalizer(ctx, self);
  duk_push_pointer(ctx, items.Detach());
  duk_put_prop_string(ctx, self, kEnumKey);
  return Outcome::kUndefined;
}

void UseArray(duk_context* ctx, duk_idx_t self, duk_idx_t items) {
  duk_dup(ctx, items);
  duk_put_prop_string(ctx, self, kArrayKey);
  duk_push_uint(ctx, 0);
  duk_put_prop_string(ctx, self, kIndexKey);
}

// new Enumerator(collection)
Outcome Construct(duk_context* ctx) {
  duk_push_object(ctx);
  const duk_idx_t self = duk_get_top_index(ctx);
  PushRealmValue(ctx, RealmValue::kEnumeratorPrototype);
  duk_set_prototype(ctx, self);
  // The object starts at the end, so null or undefined gives an enumerator that is at its end
  // straight away.
  SetAtEnd(ctx, self, true);
  if (duk_is_null_or_undefined(ctx, 0)) return Outcome::kValue;
  if (duk_is_array(ctx, 0)) {
    UseArray(ctx, self, 0);
  } else if (SAFEARRAY* array = SafeArrayOf(ctx, 0)) {
    // A SAFEARRAY is copied into a script array, which UseArray keeps on the object before the
    // temporary copy is popped.
    const HRESULT hr = PushElements(ctx, array);
    if (FAILED(hr)) {
      PushFailure(ctx, Failure{hr, {}, {}}, kMember);
      return Outcome::kThrow;
    }
    UseArray(ctx, self, -1);
    duk_pop(ctx);
  } else if (IDispatch* collection = DispatchOf(ctx, 0)) {
    if (OpenEnumerator(ctx, self, collection) == Outcome::kThrow) return Outcome::kThrow;
  } else {
    PushFailure(ctx, Failure{DISP_E_TYPEMISMATCH, {}, u"Enumerator expects a collection or an array."}, kMember);
    return Outcome::kThrow;
  }
  // Fetching the first item here makes item() and atEnd() meaningful right after construction.
  if (Fetch(ctx, self) == Outcome::kThrow) return Outcome::kThrow;
  return Outcome::kValue;
}

Outcome AtEnd(duk_context* ctx) {
  duk_push_this(ctx);
  duk_get_prop_string(ctx, -1, kAtEndKey);
  // A missing or non-boolean flag reads as at the end.
  duk_push_boolean(ctx, duk_is_boolean(ctx, -1) ? duk_get_boolean(ctx, -1) : true);
  return Outcome::kValue;
}

Outcome Item(duk_context* ctx) {
  duk_push_this(ctx);
  duk_get_prop_string(ctx, -1, kItemKey);
  return Outcome::kValue;
}

Outcome MoveNext(duk_context* ctx) {
  duk_push_this(ctx);
  const duk_idx_t self = duk_get_top_index(ctx);
  duk_get_prop_string(ctx, self, kAtEndKey);
  // At the end, moveNext does nothing. It neither advances the index nor calls Next again.
  const bool atEnd = !duk_is_boolean(ctx, -1) || duk_get_boolean(ctx, -1);
  duk_pop(ctx);
  if (atEnd) return Outcome::kUndefined;
  // Only array mode keeps an index; in enumerator mode Fetch simply calls Next.
  if (duk_get_prop_string(ctx, self, kIndexKey)) {
    duk_push_uint(ctx, duk_get_uint(ctx, -1) + 1);
    duk_put_prop_string(ctx, self, kIndexKey);
  }
  duk_pop(ctx);
  return Fetch(ctx, self);
}

Outcome MoveFirst(duk_context* ctx) {
  duk_push_this(ctx);
  const duk_idx_t self = duk_get_top_index(ctx);
  // An array rewinds its index and an enumerator calls Reset; an object with neither goes straight
  // to Fetch, which marks it at the end.
  if (duk_has_prop_string(ctx, self, kIndexKey)) {
    duk_push_uint(ctx, 0);
    duk_put_prop_string(ctx, self, kIndexKey);
  } else if (IEnumVARIANT* items = EnumOf(ctx, self)) {
    if (PushCallRefusal(ctx)) return Outcome::kThrow;
    const HRESULT hr = items->Reset();
    if (FAILED(hr)) {
      PushFailure(ctx, FailureOfCall(hr), u"Enumerator.moveFirst");
      return Outcome::kThrow;
    }
  }
  return Fetch(ctx, self);
}

duk_ret_t ReleaseEnum(duk_context* ctx) {
  IEnumVARIANT* items = EnumOf(ctx, 0);
  if (!items) return 0;
  // The pointer is cleared before Release, so a repeated finalizer call finds null and does
  // nothing.
  duk_push_pointer(ctx, nullptr);
  duk_put_prop_string(ctx, 0, kEnumKey);
  items->Release();
  return 0;
}

struct Method {
  const char* name;
  duk_c_function function;
};

constexpr Method kMethods[] = {
    {"atEnd", Native<AtEnd>},
    {"item", Native<Item>},
    {"moveNext", Native<MoveNext>},
    {"moveFirst", Native<MoveFirst>},
};

}  // namespace

void InstallEnumeratorFinalizer(duk_context* ctx) {
  duk_push_c_function(ctx, ReleaseEnum, 2);
  SetHeapValue(ctx, HeapValue::kReleaseEnum);
}

void InstallEnumerator(duk_context* ctx) {
  duk_push_c_function(ctx, Native<Construct>, 1);
  duk_push_object(ctx);
  for (const Method& method : kMethods) {
    duk_push_c_function(ctx, method.function, 0);
    duk_put_prop_string(ctx, -2, method.name);
  }
  // Links the constructor and the prototype both ways. The prototype is also stored as a realm
  // value, which Construct uses to set the prototype.
  duk_dup(ctx, -2);
  duk_put_prop_string(ctx, -2, "constructor");
  duk_dup_top(ctx);
  SetRealmValue(ctx, RealmValue::kEnumeratorPrototype);
  duk_put_prop_string(ctx, -2, "prototype");
  duk_put_global_string(ctx, "Enumerator");
}

}  // namespace norva::script::detail
