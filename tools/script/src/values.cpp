// JavaScript values to VARIANT and back.
#include "dispatch_proxy.h"
#include "native_call.h"
#include "realm.h"
#include "vb_array.h"

#include <norva/automation_date.h>
#include <norva/com_ptr.h>
#include <norva/script/values.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace norva::script {
namespace {

using detail::DispatchOf;
using detail::SafeArrayOf;

// Arrays inside arrays are converted this deep at most (an array that
// contains itself would never end).
constexpr int kMaxArrayDepth = 8;

// Integral doubles in LONG range become VT_I4, the rest VT_R8: 3.0 gives 3, while 2147483648.0 and
// 0.5 stay doubles, and -0 stays a double so its sign survives.
void SetNumber(double number, VARIANT* out) {
  const bool integral = std::isfinite(number) && std::trunc(number) == number;
  const bool fits = number >= std::numeric_limits<LONG>::min() && number <= std::numeric_limits<LONG>::max();
  if (integral && fits && !(number == 0 && std::signbit(number))) {
    out->vt = VT_I4;
    out->lVal = static_cast<LONG>(number);
    return;
  }
  out->vt = VT_R8;
  out->dblVal = number;
}

// Used for buffer data: a 1-dimensional VT_UI1 array holding a copy of the bytes.
HRESULT SetBytes(const void* data, std::size_t size, VARIANT* out) {
  SAFEARRAY* array = CreateByteArray(data, size);
  if (!array) return E_OUTOFMEMORY;
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return S_OK;
}

// Floor keeps the millisecond part in 0..999 for times before 1970: -1500 gives seconds -2 and
// rest 500. NaN or infinity, as an Invalid Date yields, is a type mismatch.
HRESULT SetDate(double milliseconds, VARIANT* out) {
  if (!std::isfinite(milliseconds)) return DISP_E_TYPEMISMATCH;
  const double seconds = std::floor(milliseconds / 1000);
  const int rest = static_cast<int>(milliseconds - seconds * 1000);
  out->vt = VT_DATE;
  out->date = DateFromUnixTime(static_cast<std::int64_t>(seconds), rest);
  return S_OK;
}

// ConvertValue and SetArray call each other for nested arrays.
HRESULT ConvertValue(duk_context* ctx, duk_idx_t index, VARIANT* out, int depth);

HRESULT SetArray(duk_context* ctx, duk_idx_t index, VARIANT* out, int depth) {
  // The outermost array is depth 0, so eight levels of nested arrays convert and a ninth fails.
  if (depth >= kMaxArrayDepth) return DISP_E_TYPEMISMATCH;
  // Reserves value stack space before the loop pushes entries.
  if (!duk_check_stack(ctx, 4)) return E_OUTOFMEMORY;
  const auto length = static_cast<ULONG>(duk_get_length(ctx, index));
  SafeArrayPtr array(SafeArrayCreateVector(VT_VARIANT, 0, length));
  if (!array) return E_OUTOFMEMORY;
  for (ULONG i = 0; i < length; ++i) {
    // Reading an element can run a getter; on failure the error it left is popped and the whole
    // conversion fails.
    if (!detail::ProtectedGetIndex(ctx, index, i)) {
      duk_pop(ctx);
      return DISP_E_TYPEMISMATCH;
    }
    Variant element;
    // Each element converts one level deeper, so [1, [2, 3]] yields a VARIANT array whose second
    // element is itself VT_ARRAY | VT_VARIANT.
    HRESULT hr = ConvertValue(ctx, -1, &element, depth + 1);
    duk_pop(ctx);
    if (FAILED(hr)) return hr;
    const LONG position = static_cast<LONG>(i);
    // SafeArrayPutElement stores its own copy of the VARIANT.
    hr = SafeArrayPutElement(array.Get(), &position, &element);
    if (FAILED(hr)) return hr;
  }
  out->vt = VT_ARRAY | VT_VARIANT;
  // The array is handed to out only once every element has converted.
  out->parray = array.Detach();
  return S_OK;
}

HRESULT SetObject(duk_context* ctx, duk_idx_t index, VARIANT* out, int depth) {
  // The checks run in order: automation object proxy, VBArray, buffer, array, Date; anything else
  // is a type mismatch.
  if (IDispatch* object = DispatchOf(ctx, index)) {
    // The VARIANT takes its own reference, separate from the proxy's.
    object->AddRef();
    out->vt = VT_DISPATCH;
    out->pdispVal = object;
    return S_OK;
  }
  // The VARIANT gets a copy of the array, so the VBArray keeps its own and either can be destroyed
  // first.
  if (SAFEARRAY* array = SafeArrayOf(ctx, index)) {
    VARTYPE vt = VT_EMPTY;
    HRESULT hr = SafeArrayGetVartype(array, &vt);
    if (FAILED(hr)) return hr;
    SAFEARRAY* copy = nullptr;
    hr = SafeArrayCopy(array, &copy);
    if (FAILED(hr)) return hr;
    out->vt = VT_ARRAY | vt;
    out->parray = copy;
    return S_OK;
  }
  // Covers plain buffers and buffer objects such as Uint8Array; their bytes are copied into a byte
  // array.
  if (duk_is_buffer_data(ctx, index)) {
    duk_size_t size = 0;
    const void* data = duk_get_buffer_data(ctx, index, &size);
    return SetBytes(data, size, out);
  }
  if (duk_is_array(ctx, index)) return SetArray(ctx, index, out, depth);
  double milliseconds = 0;
  // The realm's built-in getTime is used, so a Date whose getTime was replaced still converts, and
  // a non-Date makes the built-in throw inside the protected call.
  if (detail::ProtectedDateValue(ctx, index, &milliseconds)) return SetDate(milliseconds, out);
  return DISP_E_TYPEMISMATCH;
}

HRESULT ConvertValue(duk_context* ctx, duk_idx_t index, VARIANT* out, int depth) {
  // Normalized so the index stays valid as the helpers push values.
  index = duk_normalize_index(ctx, index);
  switch (duk_get_type(ctx, index)) {
    // DUK_TYPE_NONE is an index past the top, such as a missing argument, and converts like
    // undefined.
    case DUK_TYPE_NONE:
    case DUK_TYPE_UNDEFINED:
      out->vt = VT_EMPTY;
      return S_OK;
    case DUK_TYPE_NULL:
      out->vt = VT_NULL;
      return S_OK;
    case DUK_TYPE_BOOLEAN:
      out->vt = VT_BOOL;
      out->boolVal = duk_get_boolean(ctx, index) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case DUK_TYPE_NUMBER:
      SetNumber(duk_get_number(ctx, index), out);
      return S_OK;
    case DUK_TYPE_STRING: {
      // Duktape reports symbols as strings, so they are rejected here.
      if (duk_is_symbol(ctx, index)) return DISP_E_TYPEMISMATCH;
      const std::u16string text = StringToUtf16(ctx, index);
      out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      if (!out->bstrVal) return E_OUTOFMEMORY;
      out->vt = VT_BSTR;
      return S_OK;
    }
    case DUK_TYPE_BUFFER:
    case DUK_TYPE_OBJECT:
      return SetObject(ctx, index, out, depth);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

void PushBytes(duk_context* ctx, SAFEARRAY* array) {
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  // Bounds 0..9 give 10 bytes; upper below lower gives an empty buffer, as do the defaults 0 and
  // -1 when the bounds cannot be read.
  const std::size_t size = upper >= lower ? static_cast<std::size_t>(upper - lower) + 1 : 0;
  void* buffer = duk_push_fixed_buffer(ctx, size);
  void* data = nullptr;
  if (size > 0 && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    std::memcpy(buffer, data, size);
    SafeArrayUnaccessData(array);
  }
  // Wraps the fixed buffer in a Uint8Array and removes the bare buffer, leaving only the view on
  // the stack.
  duk_push_buffer_object(ctx, -1, 0, size, DUK_BUFOBJ_UINT8ARRAY);
  duk_remove(ctx, -2);
}

HRESULT PushArray(duk_context* ctx, VARTYPE vt, SAFEARRAY* array) {
  if (!array) {
    duk_push_null(ctx);
    return S_OK;
  }
  // Only a 1-dimensional byte array becomes a Uint8Array; every other array, multi-dimensional
  // bytes included, becomes a VBArray over a copy, which that VBArray's finalizer destroys.
  if ((vt & VT_TYPEMASK) == VT_UI1 && SafeArrayGetDim(array) == 1) {
    PushBytes(ctx, array);
    return S_OK;
  }
  SAFEARRAY* copy = nullptr;
  const HRESULT hr = SafeArrayCopy(array, &copy);
  // Undefined is still pushed on failure, so callers always find one value on top.
  if (FAILED(hr)) {
    duk_push_undefined(ctx);
    return hr;
  }
  detail::PushVBArray(ctx, SafeArrayPtr(copy));
  return S_OK;
}

// A Date for the local time an automation date names.
void PushDate(duk_context* ctx, DATE date) {
  SYSTEMTIME time{};
  const bool valid = VariantTimeToSystemTime(date, &time) != FALSE;
  detail::PushRealmValue(ctx, detail::RealmValue::kDateConstructor);
  // An automation date that does not convert gives new Date(NaN), an Invalid Date.
  if (!valid) {
    duk_push_nan(ctx);
    if (duk_pnew(ctx, 1) != DUK_EXEC_SUCCESS) {
      duk_pop(ctx);
      duk_push_undefined(ctx);
    }
    return;
  }
  // The seven-argument Date constructor reads local time and counts months from 0, hence wMonth -
  // 1: a wMonth of 1 pushes 0.
  for (const int field : {int{time.wYear}, time.wMonth - 1, int{time.wDay}, int{time.wHour}, int{time.wMinute},
                          int{time.wSecond}, int{time.wMilliseconds}}) {
    duk_push_int(ctx, field);
  }
  // If construction throws, the error is replaced by undefined, so exactly one value is always
  // pushed.
  if (duk_pnew(ctx, 7) != DUK_EXEC_SUCCESS) {
    duk_pop(ctx);
    duk_push_undefined(ctx);
  }
}

HRESULT PushUnknown(duk_context* ctx, IUnknown* unknown) {
  if (!unknown) {
    duk_push_null(ctx);
    return S_OK;
  }
  ComPtr<IDispatch> object;
  // An object without IDispatch becomes null rather than an error.
  if (FAILED(unknown->QueryInterface(IDispatch::iid, object.OutVoid())) || !object) {
    duk_push_null(ctx);
    return S_OK;
  }
  detail::PushDispatchProxy(ctx, object.Get());
  return S_OK;
}

HRESULT PushOther(duk_context* ctx, const VARIANT& value) {
  Variant converted;
  // VT_DECIMAL becomes a double; every other type the switch does not handle is tried as a string.
  VARTYPE target = value.vt == VT_DECIMAL ? VARTYPE(VT_R8) : VARTYPE(VT_BSTR);
  const HRESULT hr = VariantChangeType(&converted, &value, 0, target);
  if (FAILED(hr)) {
    duk_push_undefined(ctx);
    // A type that converts to neither still pushes undefined.
    return DISP_E_BADVARTYPE;
  }
  return PushVariant(ctx, converted);
}

}  // namespace

// VariantInit first makes the VariantClear on failure valid even when ConvertValue stopped before
// setting out.
HRESULT ToVariant(duk_context* ctx, duk_idx_t index, VARIANT* out) {
  VariantInit(out);
  const HRESULT hr = ConvertValue(ctx, index, out, 0);
  if (FAILED(hr)) VariantClear(out);
  return hr;
}

HRESULT PushVariant(duk_context* ctx, const VARIANT& value) {
  // A by-reference VARIANT is dereferenced into a copy, and its target is pushed.
  if (value.vt & VT_BYREF) {
    Variant target;
    const HRESULT hr = VariantCopyInd(&target, &value);
    if (FAILED(hr)) {
      duk_push_undefined(ctx);
      return hr;
    }
    return PushVariant(ctx, target);
  }
  // Checked before the switch because array types carry VT_ARRAY combined with the element type.
  if (value.vt & VT_ARRAY) return PushArray(ctx, value.vt, value.parray);
  switch (value.vt) {
    case VT_EMPTY:
    case VT_ERROR:
      duk_push_undefined(ctx);
      return S_OK;
    case VT_NULL:
      duk_push_null(ctx);
      return S_OK;
    case VT_I1:
      duk_push_int(ctx, static_cast<signed char>(value.cVal));
      return S_OK;
    case VT_UI1:
      duk_push_uint(ctx, value.bVal);
      return S_OK;
    case VT_I2:
      duk_push_int(ctx, value.iVal);
      return S_OK;
    case VT_UI2:
      duk_push_uint(ctx, value.uiVal);
      return S_OK;
    case VT_I4:
      duk_push_int(ctx, value.lVal);
      return S_OK;
    case VT_UI4:
      duk_push_uint(ctx, value.ulVal);
      return S_OK;
    case VT_INT:
      duk_push_int(ctx, value.intVal);
      return S_OK;
    case VT_UINT:
      duk_push_uint(ctx, value.uintVal);
      return S_OK;
    // Values beyond 2^53 lose precision as doubles.
    case VT_I8:
      duk_push_number(ctx, static_cast<double>(value.llVal));
      return S_OK;
    case VT_UI8:
      duk_push_number(ctx, static_cast<double>(value.ullVal));
      return S_OK;
    case VT_R4:
      duk_push_number(ctx, value.fltVal);
      return S_OK;
    case VT_R8:
      duk_push_number(ctx, value.dblVal);
      return S_OK;
    case VT_CY:
      // Currency is an integer scaled by 10000: 12345 gives 1.2345.
      duk_push_number(ctx, static_cast<double>(value.cyVal.int64) / 10000);
      return S_OK;
    case VT_DATE:
      PushDate(ctx, value.date);
      return S_OK;
    case VT_BSTR:
      PushUtf16(ctx, BstrView(value.bstrVal));
      return S_OK;
    case VT_BOOL:
      duk_push_boolean(ctx, value.boolVal != VARIANT_FALSE);
      return S_OK;
    case VT_DISPATCH:
      detail::PushDispatchProxy(ctx, value.pdispVal);
      return S_OK;
    case VT_UNKNOWN:
      return PushUnknown(ctx, value.punkVal);
    default:
      return PushOther(ctx, value);
  }
}

}  // namespace norva::script
