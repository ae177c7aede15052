// VBArray objects over SAFEARRAY.
#include "vb_array.h"

#include "automation_error.h"
#include "native_call.h"
#include "realm.h"

#include <norva/script/values.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace norva::script::detail {
namespace {

// Hidden property holding the VBArray's SAFEARRAY as a raw pointer; the object owns the array and
// its finalizer destroys it.
constexpr const char* kArrayKey = DUK_HIDDEN_SYMBOL("norvaSafeArray");

// Element types whose values fit the value union of a VARIANT.
constexpr VARTYPE kScalarElements[] = {VT_I1,   VT_UI1,  VT_I2,       VT_UI2,     VT_I4,   VT_UI4, VT_INT,
                                       VT_UINT, VT_I8,   VT_UI8,      VT_R4,      VT_R8,   VT_CY,  VT_DATE,
                                       VT_BSTR, VT_BOOL, VT_DISPATCH, VT_UNKNOWN, VT_ERROR};

// Types SafeArrayElement can read straight into a VARIANT's value; VT_VARIANT is handled apart and
// anything else is refused.
bool IsScalarElement(VARTYPE vt) {
  return std::find(std::begin(kScalarElements), std::end(kScalarElements), vt) != std::end(kScalarElements);
}

Outcome Fail(duk_context* ctx, HRESULT hr, std::u16string_view member) {
  PushFailure(ctx, Failure{hr, {}, {}}, member);
  return Outcome::kThrow;
}

// Null when this is not an object carrying the array property.
SAFEARRAY* ThisArray(duk_context* ctx) {
  duk_push_this(ctx);
  SAFEARRAY* array = SafeArrayOf(ctx, -1);
  duk_pop(ctx);
  return array;
}

// The dimension argument of ubound and lbound: 1 when absent.
bool DimensionArgument(duk_context* ctx, SAFEARRAY* array, UINT* dim) {
  if (duk_is_undefined(ctx, 0)) {
    *dim = 1;
    return true;
  }
  // Checked against the array's dimension count: for a 2-dimensional array, 1 and 2 pass while 0
  // and 3 fail; 1.5 passes and is truncated to 1.
  if (!duk_is_number(ctx, 0)) return false;
  const double value = duk_get_number(ctx, 0);
  if (value < 1 || value > SafeArrayGetDim(array)) return false;
  *dim = static_cast<UINT>(value);
  return true;
}

Outcome Bound(duk_context* ctx, bool upper) {
  // The member name goes into the thrown error, so the script sees which method failed.
  const char16_t* member = upper ? u"VBArray.ubound" : u"VBArray.lbound";
  SAFEARRAY* array = ThisArray(ctx);
  if (!array) return Fail(ctx, DISP_E_TYPEMISMATCH, member);
  UINT dim = 0;
  if (!DimensionArgument(ctx, array, &dim)) return Fail(ctx, DISP_E_BADINDEX, member);
  LONG bound = 0;
  const HRESULT hr = upper ? SafeArrayGetUBound(array, dim, &bound) : SafeArrayGetLBound(array, dim, &bound);
  if (FAILED(hr)) return Fail(ctx, hr, member);
  duk_push_int(ctx, bound);
  return Outcome::kValue;
}

Outcome UpperBound(duk_context* ctx) { return Bound(ctx, true); }
Outcome LowerBound(duk_context* ctx) { return Bound(ctx, false); }

Outcome Dimensions(duk_context* ctx) {
  SAFEARRAY* array = ThisArray(ctx);
  if (!array) return Fail(ctx, DISP_E_TYPEMISMATCH, u"VBArray.dimensions");
  duk_push_uint(ctx, SafeArrayGetDim(array));
  return Outcome::kValue;
}

Outcome GetItem(duk_context* ctx) {
  constexpr const char16_t* kMember = u"VBArray.getItem";
  SAFEARRAY* array = ThisArray(ctx);
  if (!array) return Fail(ctx, DISP_E_TYPEMISMATCH, kMember);
  const UINT dims = SafeArrayGetDim(array);
  // One index per dimension, exactly: a 2-dimensional array needs getItem(i, j). getItem is
  // registered with varargs, so the stack top is the real argument count.
  if (static_cast<UINT>(duk_get_top(ctx)) != dims) return Fail(ctx, DISP_E_BADPARAMCOUNT, kMember);
  std::vector<LONG> indices(dims);
  for (UINT i = 0; i < dims; ++i) {
    if (!duk_is_number(ctx, static_cast<duk_idx_t>(i))) return Fail(ctx, DISP_E_TYPEMISMATCH, kMember);
    indices[i] = duk_get_int(ctx, static_cast<duk_idx_t>(i));
  }
  Variant element;
  // An index out of bounds is reported here by the failing element read.
  const HRESULT hr = SafeArrayElement(array, indices.data(), &element);
  if (FAILED(hr)) return Fail(ctx, hr, kMember);
  PushVariant(ctx, element);
  return Outcome::kValue;
}

Outcome ToArray(duk_context* ctx) {
  SAFEARRAY* array = ThisArray(ctx);
  if (!array) return Fail(ctx, DISP_E_TYPEMISMATCH, u"VBArray.toArray");
  // Flattens every dimension into one JavaScript array.
  const HRESULT hr = PushElements(ctx, array);
  if (FAILED(hr)) return Fail(ctx, hr, u"VBArray.toArray");
  return Outcome::kValue;
}

// new VBArray(value): a copy of the array a VBArray, a byte array or any
// other value that converts to an array holds.
Outcome Construct(duk_context* ctx) {
  SafeArrayPtr copy;
  // A VBArray argument is copied directly; anything else goes through ToVariant, so a JavaScript
  // array becomes a VARIANT array and a Uint8Array a byte array.
  if (SAFEARRAY* array = SafeArrayOf(ctx, 0)) {
    SAFEARRAY* duplicate = nullptr;
    const HRESULT hr = SafeArrayCopy(array, &duplicate);
    if (FAILED(hr)) return Fail(ctx, hr, u"VBArray");
    copy.Reset(duplicate);
  } else {
    Variant value;
    // Fails for values that do not convert or convert to no array, such as new VBArray(5).
    if (FAILED(ToVariant(ctx, 0, &value)) || !(value.vt & VT_ARRAY) || !value.parray) {
      PushFailure(ctx, Failure{DISP_E_TYPEMISMATCH, {}, u"VBArray expects an array."}, u"VBArray");
      return Outcome::kThrow;
    }
    // The array moves from value into copy; vt is then set to VT_EMPTY so value no longer
    // describes it.
    copy.Reset(value.parray);
    value.vt = VT_EMPTY;
  }
  PushVBArray(ctx, std::move(copy));
  return Outcome::kValue;
}

// Finalizer with the object as argument 0. The pointer is cleared before the array is destroyed,
// so a later run or SafeArrayOf finds null instead of a destroyed array.
duk_ret_t DestroyArray(duk_context* ctx) {
  duk_get_prop_string(ctx, 0, kArrayKey);
  auto* array = static_cast<SAFEARRAY*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  if (!array) return 0;
  duk_push_pointer(ctx, nullptr);
  duk_put_prop_string(ctx, 0, kArrayKey);
  SafeArrayDestroy(array);
  return 0;
}

struct Method {
  const char* name;
  duk_c_function function;
  duk_idx_t arguments;
};

// ubound and lbound take one argument, undefined when omitted; getItem takes any number.
constexpr Method kMethods[] = {
    {"toArray", Native<ToArray>, 0},           {"ubound", Native<UpperBound>, 1},     {"lbound", Native<LowerBound>, 1},
    {"getItem", Native<GetItem>, DUK_VARARGS}, {"dimensions", Native<Dimensions>, 0},
};

}  // namespace

// Runs once per heap, before any PushVBArray, which reads this finalizer from the heap stash. It
// is declared with two arguments because Duktape passes a finalizer the object and a
// heap-destruction flag.
void InstallVBArrayFinalizer(duk_context* ctx) {
  duk_push_c_function(ctx, DestroyArray, 2);
  SetHeapValue(ctx, HeapValue::kDestroyArray);
}

// The stack goes from [constructor] to [constructor, prototype]; methods and constructor go on the
// prototype, a copy is kept in the realm so later VBArrays get it even if the global is replaced,
// and the prototype becomes constructor.prototype before the constructor is published as the
// global VBArray.
void InstallVBArray(duk_context* ctx) {
  duk_push_c_function(ctx, Native<Construct>, 1);
  duk_push_object(ctx);
  for (const Method& method : kMethods) {
    duk_push_c_function(ctx, method.function, method.arguments);
    duk_put_prop_string(ctx, -2, method.name);
  }
  duk_dup(ctx, -2);
  duk_put_prop_string(ctx, -2, "constructor");
  duk_dup_top(ctx);
  SetRealmValue(ctx, RealmValue::kVBArrayPrototype);
  duk_put_prop_string(ctx, -2, "prototype");
  duk_put_global_string(ctx, "VBArray");
}

// Takes ownership of the array and leaves the new object on top; the finalizer is set before the
// pointer is stored.
void PushVBArray(duk_context* ctx, SafeArrayPtr array) {
  duk_push_object(ctx);
  PushRealmValue(ctx, RealmValue::kVBArrayPrototype);
  duk_set_prototype(ctx, -2);
  PushHeapValue(ctx, HeapValue::kDestroyArray);
  duk_set_finalizer(ctx, -2);
  duk_push_pointer(ctx, array.Detach());
  duk_put_prop_string(ctx, -2, kArrayKey);
}

SAFEARRAY* SafeArrayOf(duk_context* ctx, duk_idx_t index) {
  // Non-objects give null, as do objects without the hidden property.
  if (!duk_is_object(ctx, index)) return nullptr;
  duk_get_prop_string(ctx, index, kArrayKey);
  auto* array = static_cast<SAFEARRAY*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  return array;
}

HRESULT SafeArrayElement(SAFEARRAY* array, const LONG* indices, Variant* element) {
  VARTYPE vt = VT_EMPTY;
  HRESULT hr = SafeArrayGetVartype(array, &vt);
  if (FAILED(hr)) return hr;
  // Cleared first because PushElements reuses one Variant across elements.
  element->Clear();
  // VARIANT elements are copied whole by SafeArrayGetElement.
  if (vt == VT_VARIANT) return SafeArrayGetElement(array, indices, static_cast<VARIANT*>(element));
  if (!IsScalarElement(vt)) return DISP_E_BADVARTYPE;
  // Every scalar element fits the value union, which starts at llVal.
  hr = SafeArrayGetElement(array, indices, &element->llVal);
  if (SUCCEEDED(hr)) element->vt = vt;
  return hr;
}

HRESULT PushElements(duk_context* ctx, SAFEARRAY* array) {
  const UINT dims = SafeArrayGetDim(array);
  std::vector<LONG> lower(dims), upper(dims);
  for (UINT d = 0; d < dims; ++d) {
    SafeArrayGetLBound(array, d + 1, &lower[d]);
    SafeArrayGetUBound(array, d + 1, &upper[d]);
    // Any empty dimension means no elements at all, so the result is an empty array.
    if (upper[d] < lower[d]) {
      duk_push_array(ctx);
      return S_OK;
    }
  }
  duk_push_array(ctx);
  std::vector<LONG> indices(lower);
  Variant element;
  // Walks the indices like an odometer, first dimension fastest: with two dimensions of bounds
  // 0..1, positions 0 to 3 take (0,0), (1,0), (0,1), (1,1). A 0-dimensional array skips the loop
  // and stays empty.
  for (duk_uarridx_t position = 0; dims > 0; ++position) {
    const HRESULT hr = SafeArrayElement(array, indices.data(), &element);
    if (FAILED(hr)) {
      // The partly filled array is popped, so the stack is as it was before the call.
      duk_pop(ctx);
      return hr;
    }
    PushVariant(ctx, element);
    duk_put_prop_index(ctx, -2, position);
    UINT d = 0;
    // Once every dimension has wrapped back to its lower bound, all elements have been visited and
    // the loop ends.
    while (d < dims && ++indices[d] > upper[d]) {
      indices[d] = lower[d];
      ++d;
    }
    if (d == dims) break;
  }
  return S_OK;
}

}  // namespace norva::script::detail
