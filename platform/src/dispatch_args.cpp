// Argument handling shared by the generated dispatch thunks.
#include <norva/dispatch.h>

namespace norva::dispatch_detail {

// VT_ERROR with DISP_E_PARAMNOTFOUND marks an omitted optional argument. Coerce treats it as
// "nothing".
void MakeMissing(VARIANT* v) {
  VariantInit(v);
  v->vt = VT_ERROR;
  v->scode = DISP_E_PARAMNOTFOUND;
}

HRESULT Coerce(const VARIANT* arg, VARTYPE vt, VARIANT* out) {
  const VARIANT* src = arg;
  while (src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal) src = src->pvarVal;
  const VARTYPE plain = src->vt & ~VT_BYREF;
  // Only a direct VT_ERROR counts as missing. A by-reference error goes on to ordinary conversion.
  const bool nothing = plain == VT_NULL || plain == VT_EMPTY ||
                       (plain == VT_ERROR && src->vt == VT_ERROR && src->scode == DISP_E_PARAMNOTFOUND);
  VariantClear(out);
  // Scripts pass null for "no object" and for a null string.
  if (nothing && (vt == VT_DISPATCH || vt == VT_UNKNOWN)) {
    out->vt = vt;
    out->punkVal = nullptr;
    return S_OK;
  }
  // Null becomes a null string. Empty does not take this path and goes through VariantChangeType.
  if (plain == VT_NULL && vt == VT_BSTR) {
    out->vt = VT_BSTR;
    out->bstrVal = nullptr;
    return S_OK;
  }
  // Arrays are copied as they are, with no element conversion. The source only needs to be an
  // array of some type.
  if (vt & VT_ARRAY) {
    if (!(plain & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    return VariantCopyInd(out, src);
  }
  return VariantChangeType(out, src, 0, vt);
}

// Gives the caller's storage for an out argument only when it is passed by reference with exactly
// that type, or as a variant reference. Otherwise it returns null.
void* OutTarget(VARIANT* arg, VARTYPE vt) {
  if (arg->vt == (VT_BYREF | vt)) return arg->byref;
  if (vt == VT_VARIANT && arg->vt == (VT_BYREF | VT_VARIANT)) return arg->pvarVal;
  return nullptr;
}

}  // namespace norva::dispatch_detail
