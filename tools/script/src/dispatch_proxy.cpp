// The Proxy behind every automation object a script holds.
#include "dispatch_proxy.h"

#include "automation_error.h"
#include "dispatch_call.h"
#include "native_call.h"
#include "realm.h"

#include <norva/com_ptr.h>
#include <norva/script/values.h>

#include <string>

namespace norva::script::detail {
namespace {

// Hidden symbols keep these slots out of reach of script code. kDispatchKey on a target holds the
// raw IDispatch pointer, and kIdsKey and kMethodsKey hold the per-object caches.
constexpr const char* kDispatchKey = DUK_HIDDEN_SYMBOL("norvaDispatch");
constexpr const char* kIdsKey = DUK_HIDDEN_SYMBOL("norvaIds");
constexpr const char* kMethodsKey = DUK_HIDDEN_SYMBOL("norvaMethods");
// kTargetKey and kDispidKey are stored on the functions the proxy hands out, so CallMethod and the
// converters can find their object and member later.
constexpr const char* kTargetKey = DUK_HIDDEN_SYMBOL("norvaTarget");
constexpr const char* kDispidKey = DUK_HIDDEN_SYMBOL("norvaDispid");

// How many default members deep toString and valueOf follow objects.
constexpr int kDefaultValueDepth = 8;

// This name is used in error messages when the failing member is the default member.
constexpr const char16_t* kDefaultMember = u"(default)";

// Names the engine and common libraries probe objects for; an object that
// does not know them reads them as undefined without asking its default
// member.
constexpr std::u16string_view kProbes[] = {
    u"then",      u"constructor",    u"inspect",        u"toJSON",        u"prototype",
    u"__proto__", u"toLocaleString", u"hasOwnProperty", u"isPrototypeOf", u"propertyIsEnumerable",
    u"call",      u"apply",          u"bind",           u"caller",        u"callee",
    u"arguments",
};

// Linear search over the sixteen probe names; it runs only for names the object did not know.
bool IsProbe(std::u16string_view name) {
  for (std::u16string_view probe : kProbes) {
    if (probe == name) return true;
  }
  return false;
}

// A property read that failed this way is a member that needs arguments.
bool NeedsArguments(HRESULT hr) {
  // These three results from an argumentless property get mean the member needs arguments, so
  // GetTrap hands out a function instead of throwing.
  return hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_PARAMNOTOPTIONAL;
}

// A default member that failed this way cannot look names up.
bool NoNamedDefault(HRESULT hr) {
  // A default member that fails with any of these is treated as not taking names: reads give
  // undefined and writes report DISP_E_UNKNOWNNAME.
  return NeedsArguments(hr) || hr == DISP_E_UNKNOWNNAME || hr == DISP_E_NOTACOLLECTION || hr == DISP_E_TYPEMISMATCH;
}

// Symbol keys are excluded, so they never reach GetIDsOfNames.
bool IsStringKey(duk_context* ctx, duk_idx_t index) { return duk_is_string(ctx, index) && !duk_is_symbol(ctx, index); }

// Returns null once ReleaseDispatch has stored a null pointer; callers treat that as a released
// object.
IDispatch* TargetDispatch(duk_context* ctx, duk_idx_t target) {
  duk_get_prop_string(ctx, target, kDispatchKey);
  auto* object = static_cast<IDispatch*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  return object;
}

// Throws E_POINTER for any use of an object whose reference was already released.
Outcome PushReleased(duk_context* ctx) {
  PushFailure(ctx, Failure{E_POINTER, {}, u"The automation object has been released."}, u"");
  return Outcome::kThrow;
}

// The proxy's cache object under key on the target (created on first use),
// pushed. It has no prototype, so any name is a plain property of it.
duk_idx_t PushCache(duk_context* ctx, duk_idx_t target, const char* key) {
  // duk_get_prop_string pushes undefined even when the key is missing, so that value is popped
  // before the new cache is pushed. duk_dup_top keeps one copy on the stack after the put consumes
  // the other.
  if (!duk_get_prop_string(ctx, target, key)) {
    duk_pop(ctx);
    duk_push_bare_object(ctx);
    duk_dup_top(ctx);
    duk_put_prop_string(ctx, target, key);
  }
  // The absolute index is returned, so later pushes do not shift it.
  return duk_get_top_index(ctx);
}

struct Member {
  bool known = false;
  DISPID id = DISPID_UNKNOWN;
  bool isMethod = false;
};

// Looks the name at key up, through the proxy's caches.
Member LookUp(duk_context* ctx, duk_idx_t target, duk_idx_t key, IDispatch* object) {
  // In the ids cache, a number is a DISPID and false is a name the object reported unknown;
  // undefined means the name was never asked.
  Member member;
  const duk_idx_t ids = PushCache(ctx, target, kIdsKey);
  duk_dup(ctx, key);
  duk_get_prop(ctx, ids);
  if (duk_is_number(ctx, -1)) {
    member.known = true;
    member.id = duk_get_int(ctx, -1);
  } else if (duk_is_undefined(ctx, -1)) {
    std::u16string name = StringToUtf16(ctx, key);
    LPOLESTR names[] = {name.data()};
    const HRESULT hr = object->GetIDsOfNames(GUID_NULL, names, 1, 0, &member.id);
    member.known = SUCCEEDED(hr);
    // Only success and DISP_E_UNKNOWNNAME are cached; any other GetIDsOfNames failure is asked
    // again on the next access.
    if (member.known || hr == DISP_E_UNKNOWNNAME) {
      duk_dup(ctx, key);
      if (member.known) {
        duk_push_int(ctx, member.id);
      } else {
        duk_push_false(ctx);
      }
      duk_put_prop(ctx, ids);
    }
  }
  // Pops the looked-up value and the ids cache, leaving the stack as it was on entry.
  duk_pop_2(ctx);
  if (!member.known) return member;
  const duk_idx_t methods = PushCache(ctx, target, kMethodsKey);
  duk_dup(ctx, key);
  duk_get_prop(ctx, methods);
  // duk_get_boolean yields false for undefined, so a name never passed to RememberMethod is not a
  // method.
  member.isMethod = duk_get_boolean(ctx, -1);
  duk_pop_2(ctx);
  return member;
}

// Marking the name lets later reads return a function at once, skipping the property get that
// failed.
void RememberMethod(duk_context* ctx, duk_idx_t target, duk_idx_t key) {
  const duk_idx_t methods = PushCache(ctx, target, kMethodsKey);
  duk_dup(ctx, key);
  duk_push_true(ctx);
  duk_put_prop(ctx, methods);
  duk_pop(ctx);
}

void SetFunctionName(duk_context* ctx, duk_idx_t function, duk_idx_t name) {
  // The index is normalized because the two pushes below would shift a negative index.
  function = duk_normalize_index(ctx, function);
  duk_push_string(ctx, "name");
  duk_dup(ctx, name);
  // FORCE is needed because a function's own name property is not writable.
  duk_def_prop(ctx, function, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
}

// --- Functions the proxy hands out ------------------------------------------

// obj.Method(args...): the member called with the arguments.
Outcome CallMethod(duk_context* ctx) {
  // A DUK_VARARGS function starts with only its arguments on the stack, so the top is the argument
  // count.
  const duk_idx_t count = duk_get_top(ctx);
  duk_push_current_function(ctx);
  const duk_idx_t function = duk_get_top_index(ctx);
  duk_get_prop_string(ctx, function, kTargetKey);
  IDispatch* object = TargetDispatch(ctx, -1);
  duk_get_prop_string(ctx, function, kDispidKey);
  const DISPID id = duk_get_int(ctx, -1);
  duk_get_prop_string(ctx, function, "name");
  const std::u16string name = StringToUtf16(ctx, -1);
  // Pops the function, target, DISPID and name, so the arguments sit at [0, count) again for
  // CallMember.
  duk_pop_n(ctx, 4);
  if (!object) return PushReleased(ctx);
  return CallMember(ctx, object, id, 0, count, name);
}

void PushMethod(duk_context* ctx, duk_idx_t target, DISPID id, duk_idx_t name) {
  target = duk_normalize_index(ctx, target);
  name = duk_normalize_index(ctx, name);
  // DUK_VARARGS lets any number of arguments pass through to the member.
  duk_push_c_function(ctx, Native<CallMethod>, DUK_VARARGS);
  duk_dup(ctx, target);
  duk_put_prop_string(ctx, -2, kTargetKey);
  duk_push_int(ctx, id);
  duk_put_prop_string(ctx, -2, kDispidKey);
  SetFunctionName(ctx, -1, name);
}

// Reads the default member, following objects whose default member is
// itself an object; pushes its value, or `fallback` when the object has no
// default member.
enum class Fallback { kObjectText, kThis };

Outcome ReadDefaultValue(duk_context* ctx, Fallback fallback) {
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, kTargetKey);
  ComPtr<IDispatch> object(TargetDispatch(ctx, -1));
  duk_pop_2(ctx);
  if (!object) return PushReleased(ctx);
  if (PushCallRefusal(ctx)) return Outcome::kThrow;
  Variant value;
  // Each pass reads DISPID_VALUE of the current object. For example, if the default member is an
  // object whose default is a string, depth 0 gets the object, depth 1 gets the string, and the
  // loop breaks.
  for (int depth = 0; depth < kDefaultValueDepth; ++depth) {
    ReversedArguments none;
    Failure failure;
    const HRESULT hr = InvokeMember(object.Get(), DISPID_VALUE, DISPATCH_PROPERTYGET, none, &value, &failure);
    // Only a missing default member on the first object uses the fallback; the same failure deeper
    // in the chain throws.
    if (FAILED(hr) && depth == 0 && (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME)) {
      if (fallback == Fallback::kThis) {
        duk_push_this(ctx);
      } else {
        duk_push_string(ctx, "[object]");
      }
      return Outcome::kValue;
    }
    if (FAILED(hr)) {
      PushFailure(ctx, failure, kDefaultMember);
      return Outcome::kThrow;
    }
    // The loop stops at a non-object or null dispatch. If all eight levels yield objects, the last
    // object is pushed.
    if (value.vt != VT_DISPATCH || !value.pdispVal) break;
    object = ComPtr<IDispatch>(value.pdispVal);
  }
  PushVariant(ctx, value);
  return Outcome::kValue;
}

Outcome ReadDefaultForString(duk_context* ctx) { return ReadDefaultValue(ctx, Fallback::kObjectText); }
Outcome ReadDefaultForValue(duk_context* ctx) { return ReadDefaultValue(ctx, Fallback::kThis); }

// obj.toString(): the default value as a string (converting it may run the
// string conversion of a Date, so it happens in this trivial frame).
duk_ret_t ConvertToString(duk_context* ctx) {
  // The default value is read inside RunBody, and only its successful result is converted to a
  // string here.
  const Outcome outcome = RunBody(ctx, ReadDefaultForString);
  if (outcome == Outcome::kValue) {
    duk_to_string(ctx, -1);
    return 1;
  }
  return Finish(ctx, outcome);
}

void PushConverter(duk_context* ctx, duk_idx_t target, bool toString) {
  target = duk_normalize_index(ctx, target);
  // toString gets a converter that stringifies. valueOf returns the raw default value, or the
  // object itself when there is no default member.
  duk_push_c_function(ctx, toString ? ConvertToString : Native<ReadDefaultForValue>, 0);
  duk_dup(ctx, target);
  duk_put_prop_string(ctx, -2, kTargetKey);
}

// --- The handler's traps -------------------------------------------------------

// get(target, key, receiver)
Outcome GetTrap(duk_context* ctx) {
  if (!IsStringKey(ctx, 1)) return Outcome::kUndefined;
  const std::u16string name = StringToUtf16(ctx, 1);
  // These two names are answered before the released check, so the converters can be fetched even
  // after release; they throw only when called.
  if (name == u"toString" || name == u"valueOf") {
    PushConverter(ctx, 0, name == u"toString");
    return Outcome::kValue;
  }
  IDispatch* object = TargetDispatch(ctx, 0);
  if (!object) return PushReleased(ctx);
  const Member member = LookUp(ctx, 0, 1, object);
  // A probe name such as then, when unknown to the object, reads as undefined without ever
  // reaching the default member.
  if (!member.known && IsProbe(name)) return Outcome::kUndefined;
  if (member.isMethod) {
    PushMethod(ctx, 0, member.id, 1);
    return Outcome::kValue;
  }
  if (PushCallRefusal(ctx)) return Outcome::kThrow;
  Variant result;
  Failure failure;
  if (member.known) {
    ReversedArguments none;
    const HRESULT hr = InvokeMember(object, member.id, DISPATCH_PROPERTYGET, none, &result, &failure);
    // The first read discovers that the member needs arguments and caches that, so later reads
    // skip the failing property get.
    if (NeedsArguments(hr)) {
      RememberMethod(ctx, 0, 1);
      PushMethod(ctx, 0, member.id, 1);
      return Outcome::kValue;
    }
    if (FAILED(hr)) {
      PushFailure(ctx, failure, name);
      return Outcome::kThrow;
    }
  } else {
    // An unknown name calls the default member with the name as its only argument. For example,
    // Session.user becomes Session("user").
    ReversedArguments key;
    key.emplace_back(std::u16string_view(name));
    const HRESULT hr =
        InvokeMember(object, DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, key, &result, &failure);
    if (NoNamedDefault(hr)) return Outcome::kUndefined;
    if (FAILED(hr)) {
      PushFailure(ctx, failure, name);
      return Outcome::kThrow;
    }
  }
  PushVariant(ctx, result);
  return Outcome::kValue;
}

// set(target, key, value, receiver)
Outcome SetTrap(duk_context* ctx) {
  // true is pushed first, so every path returning kValue leaves the trap's success result on top.
  // A non-string key is ignored but still reports success.
  duk_push_true(ctx);
  if (!IsStringKey(ctx, 1)) return Outcome::kValue;
  const std::u16string name = StringToUtf16(ctx, 1);
  IDispatch* object = TargetDispatch(ctx, 0);
  if (!object) return PushReleased(ctx);
  if (PushCallRefusal(ctx)) return Outcome::kThrow;
  ReversedArguments arguments;
  Failure failure;
  // The value at index 2 is converted before the lookup, so a conversion error is reported before
  // any COM call.
  HRESULT hr = CollectArguments(ctx, 2, 1, &arguments, name, &failure);
  if (FAILED(hr)) {
    PushFailure(ctx, failure, name);
    return Outcome::kThrow;
  }
  const Member member = LookUp(ctx, 0, 1, object);
  if (member.known) {
    // An object value is put by reference first; if the member has no putref
    // (DISP_E_MEMBERNOTFOUND), it is retried as a plain put.
    const bool isObject = arguments[0].vt == VT_DISPATCH;
    hr = InvokeMember(object, member.id, isObject ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, arguments, nullptr,
                      &failure);
    if (isObject && hr == DISP_E_MEMBERNOTFOUND) {
      hr = InvokeMember(object, member.id, DISPATCH_PROPERTYPUT, arguments, nullptr, &failure);
    }
  } else {
    // Appending the name gives reversed arguments [value, name]. The default member is then put as
    // obj(name) = value, with the value still at arguments[0] as the named put argument.
    arguments.emplace_back(std::u16string_view(name));
    hr = InvokeMember(object, DISPID_VALUE, DISPATCH_PROPERTYPUT, arguments, nullptr, &failure);
    // Replacing the failure reports an unknown name instead of the default member's own error.
    if (NoNamedDefault(hr)) failure = Failure{DISP_E_UNKNOWNNAME, {}, {}};
  }
  if (FAILED(hr)) {
    PushFailure(ctx, failure, name);
    return Outcome::kThrow;
  }
  return Outcome::kValue;
}

// apply(target, thisArg, argumentsList)
Outcome ApplyTrap(duk_context* ctx) {
  IDispatch* object = TargetDispatch(ctx, 0);
  if (!object) return PushReleased(ctx);
  const auto count = static_cast<duk_idx_t>(duk_get_length(ctx, 2));
  // Each argument is pushed onto the stack, so count plus a small margin of slots is reserved
  // first; if that fails, the trap throws E_OUTOFMEMORY.
  if (!duk_check_stack(ctx, count + 8)) {
    PushFailure(ctx, Failure{E_OUTOFMEMORY, {}, {}}, kDefaultMember);
    return Outcome::kThrow;
  }
  const duk_idx_t first = duk_get_top(ctx);
  // Copies the argument list onto the stack starting at first, the layout CallMember expects.
  for (duk_idx_t i = 0; i < count; ++i) duk_get_prop_index(ctx, 2, static_cast<duk_uarridx_t>(i));
  return CallMember(ctx, object, DISPID_VALUE, first, count, kDefaultMember);
}

// construct(target, argumentsList, newTarget)
Outcome ConstructTrap(duk_context* ctx) {
  duk_push_error_object_raw(ctx, DUK_ERR_TYPE_ERROR, nullptr, 0, "an automation object is not a constructor");
  return Outcome::kThrow;
}

// has(target, key)
Outcome HasTrap(duk_context* ctx) {
  bool found = false;
  if (IsStringKey(ctx, 1)) {
    const std::u16string name = StringToUtf16(ctx, 1);
    IDispatch* object = TargetDispatch(ctx, 0);
    // A released object still reports toString and valueOf. Other names may call GetIDsOfNames
    // through LookUp, which fills the cache.
    found = name == u"toString" || name == u"valueOf" || (object && LookUp(ctx, 0, 1, object).known);
  }
  duk_push_boolean(ctx, found);
  return Outcome::kValue;
}

// ownKeys(target): an automation object lists no names.
Outcome OwnKeysTrap(duk_context* ctx) {
  // The empty array means Object.keys and for-in see no names.
  duk_push_array(ctx);
  return Outcome::kValue;
}

// deleteProperty(target, key): members cannot be deleted.
Outcome DeletePropertyTrap(duk_context* ctx) {
  duk_push_false(ctx);
  return Outcome::kValue;
}

// The target itself is never called (the apply trap answers calls).
duk_ret_t TargetFunction(duk_context*) { return DUK_RET_TYPE_ERROR; }

// Finalizer of a target: releases the object once.
duk_ret_t ReleaseDispatch(duk_context* ctx) {
  duk_get_prop_string(ctx, 0, kDispatchKey);
  auto* object = static_cast<IDispatch*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  if (!object) return 0;
  // The pointer is cleared before Release, so TargetDispatch returns null afterwards and a second
  // run of the finalizer releases nothing.
  duk_push_pointer(ctx, nullptr);
  duk_put_prop_string(ctx, 0, kDispatchKey);
  object->Release();
  return 0;
}

struct Trap {
  const char* name;
  duk_c_function function;
  duk_idx_t arguments;
};

// Each argument count matches the parameters of the standard trap with that name.
constexpr Trap kTraps[] = {
    {"get", Native<GetTrap>, 3},
    {"set", Native<SetTrap>, 4},
    {"apply", Native<ApplyTrap>, 3},
    {"construct", Native<ConstructTrap>, 3},
    {"has", Native<HasTrap>, 2},
    {"ownKeys", Native<OwnKeysTrap>, 1},
    {"deleteProperty", Native<DeletePropertyTrap>, 2},
};

}  // namespace

void InstallProxyHandler(duk_context* ctx) {
  // The handler is a bare object holding only the traps, stored as a heap value and shared by
  // every proxy.
  duk_push_bare_object(ctx);
  for (const Trap& trap : kTraps) {
    duk_push_c_function(ctx, trap.function, trap.arguments);
    duk_put_prop_string(ctx, -2, trap.name);
  }
  SetHeapValue(ctx, HeapValue::kProxyHandler);
  duk_push_c_function(ctx, ReleaseDispatch, 2);
  SetHeapValue(ctx, HeapValue::kReleaseDispatch);
}

void PushDispatchProxy(duk_context* ctx, IDispatch* object) {
  if (!object) {
    duk_push_null(ctx);
    return;
  }
  // The target is a function so the proxy is callable; a Proxy answers calls through its apply
  // trap only when its target is callable.
  duk_push_c_function(ctx, TargetFunction, DUK_VARARGS);
  PushHeapValue(ctx, HeapValue::kReleaseDispatch);
  duk_set_finalizer(ctx, -2);
  // This AddRef is balanced by the Release in ReleaseDispatch when the target is finalized.
  object->AddRef();
  duk_push_pointer(ctx, object);
  duk_put_prop_string(ctx, -2, kDispatchKey);
  PushHeapValue(ctx, HeapValue::kProxyHandler);
  // duk_push_proxy consumes the target and the handler and leaves the proxy on top.
  duk_push_proxy(ctx, 0);
}

IDispatch* DispatchOf(duk_context* ctx, duk_idx_t index) {
  // Non-objects give null; an object without the hidden pointer also gives null, because
  // duk_get_pointer returns null for undefined.
  if (!duk_is_object(ctx, index)) return nullptr;
  return TargetDispatch(ctx, index);
}

}  // namespace norva::script::detail
