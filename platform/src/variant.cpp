// VARIANT life cycle: initialise, clear, copy.
#include <norva/interfaces.h>
#include <norva/safearray.h>
#include <norva/variant.h>

// Only the type, the reserved words and the record pair are written; VariantClear and the copy
// helpers rely on this to leave a variant empty.
void VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->brecVal.pvRecord = nullptr;
  v->brecVal.pRecInfo = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // A by-reference variant points at storage it does not own, so only the reset below applies to
  // it.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      if (v->parray) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        // If destroying the array fails, the variant is returned unchanged, not reset.
        if (FAILED(hr)) return hr;
      }
    } else {
      switch (v->vt) {
        case VT_BSTR:
          SysFreeString(v->bstrVal);
          break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
          if (v->punkVal) v->punkVal->Release();
          break;
        default:
          break;
      }
    }
  }
  VariantInit(v);
  return S_OK;
}

namespace {

// Copies src into dest, which holds nothing that needs releasing.
HRESULT CopyInto(VARIANT* dest, const VARIANT* src) {
  *dest = *src;
  // The bitwise copy is already complete for by-reference values and for types that own nothing;
  // the cases below turn shared parts into owned ones.
  if (src->vt & VT_BYREF) return S_OK;
  if (src->vt & VT_ARRAY) {
    // Cleared so that dest never shares src's array, even before SafeArrayCopy writes it.
    dest->parray = nullptr;
    if (!src->parray) return S_OK;
    HRESULT hr = SafeArrayCopy(src->parray, &dest->parray);
    if (FAILED(hr)) VariantInit(dest);
    return hr;
  }
  switch (src->vt) {
    case VT_BSTR:
      if (src->bstrVal) {
        // Copies by byte length, so embedded nulls and an odd byte count survive.
        dest->bstrVal =
            SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal), SysStringByteLen(src->bstrVal));
        if (!dest->bstrVal) {
          VariantInit(dest);
          return E_OUTOFMEMORY;
        }
      }
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (src->punkVal) src->punkVal->AddRef();
      break;
    default:
      break;
  }
  return S_OK;
}

// The value a by-reference variant points to, as a plain variant that
// shares (does not own) strings, arrays and interfaces.
HRESULT Dereference(const VARIANT* src, VARIANT* shallow) {
  VariantInit(shallow);
  const VARTYPE vt = src->vt & ~VT_BYREF;
  if (!src->byref) return E_INVALIDARG;
  // A by-reference VT_VARIANT yields the pointed-to variant as it stands, without copying what it
  // owns.
  if (vt == VT_VARIANT) {
    *shallow = *src->pvarVal;
    return S_OK;
  }
  shallow->vt = vt;
  if (vt & VT_ARRAY) {
    shallow->parray = *src->pparray;
    return S_OK;
  }
  switch (vt) {
    // Cases are grouped by storage width (1, 2, 4 and 8 bytes), and each is read through the
    // pointer of that width.
    case VT_I1: case VT_UI1: shallow->bVal = *src->pbVal; break;
    case VT_I2: case VT_UI2: case VT_BOOL: shallow->iVal = *src->piVal; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: shallow->lVal = *src->plVal; break;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: shallow->llVal = *src->pllVal; break;
    case VT_BSTR: shallow->bstrVal = *src->pbstrVal; break;
    case VT_DISPATCH: case VT_UNKNOWN: shallow->punkVal = *src->ppunkVal; break;
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

}  // namespace

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Copying onto itself changes nothing. The copy is built in a separate variant first, so dest is
  // untouched if it fails.
  if (dest == src) return S_OK;
  VARIANT fresh;
  HRESULT hr = CopyInto(&fresh, src);
  if (FAILED(hr)) return hr;
  VariantClear(dest);
  *dest = fresh;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  VARIANT shallow;
  HRESULT hr = Dereference(src, &shallow);
  if (FAILED(hr)) return hr;
  VARIANT fresh;
  // CopyInto takes its own references and copies on top of the shared value that Dereference
  // produced.
  hr = CopyInto(&fresh, &shallow);
  if (FAILED(hr)) return hr;
  VariantClear(dest);
  *dest = fresh;
  return S_OK;
}

namespace norva {

Variant Variant::FromDispatch(IDispatch* dispatch) {
  Variant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = dispatch;
  // The returned Variant holds its own reference; a null interface gives a typed variant with a
  // null pointer.
  if (dispatch) dispatch->AddRef();
  return v;
}

Variant Variant::FromUnknown(IUnknown* unknown) {
  Variant v;
  v.vt = VT_UNKNOWN;
  v.punkVal = unknown;
  if (unknown) unknown->AddRef();
  return v;
}

}  // namespace norva
