// VARIANT, currency and the conversions scripts rely on.
#pragma once

#include <norva/bstr.h>
#include <norva/guid.h>
#include <norva/types.h>

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

// Currency: a 64-bit integer scaled by 10000.
union CY {
  struct {
    std::uint32_t Lo;
    std::int32_t Hi;
  } parts;
  LONGLONG int64;
};
static_assert(sizeof(CY) == 8);

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } brecVal;
  };
};
static_assert(sizeof(VARIANT) == 24);
using VARIANTARG = VARIANT;

// Flags of VariantChangeType.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;

NORVA_API void VariantInit(VARIANT* v);
NORVA_API HRESULT VariantClear(VARIANT* v);
NORVA_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Copies the value a by-reference variant points to.
NORVA_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts src to vt into dest (dest may equal src). Numbers are parsed and
// formatted the invariant way ("1.5"); booleans format as "-1"/"0", or as
// "True"/"False" with VARIANT_ALPHABOOL; an object converts through its
// default member unless VARIANT_NOVALUEPROP is given.
NORVA_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
NORVA_API HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);

namespace norva {

// Owns one VARIANT; clears it on destruction.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const Variant& other) : Variant() { VariantCopy(this, &other); }
  Variant& operator=(const Variant& other) {
    if (this != &other) VariantCopy(this, &other);
    return *this;
  }
  Variant(Variant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      VariantClear(this);
      static_cast<VARIANT&>(*this) = other;
      VariantInit(&other);
    }
    return *this;
  }
  ~Variant() { VariantClear(this); }

  explicit Variant(LONG value) : Variant() { vt = VT_I4; lVal = value; }
  explicit Variant(double value) : Variant() { vt = VT_R8; dblVal = value; }
  explicit Variant(bool value) : Variant() { vt = VT_BOOL; boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; }
  explicit Variant(std::u16string_view text) : Variant() {
    vt = VT_BSTR;
    bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  // Takes ownership of bstr.
  static Variant FromBstr(Bstr bstr) {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = bstr.Detach();
    return v;
  }
  // Adds a reference to the object.
  NORVA_API static Variant FromDispatch(IDispatch* dispatch);
  NORVA_API static Variant FromUnknown(IUnknown* unknown);

  void Clear() { VariantClear(this); }
  VARIANT* Out() {
    VariantClear(this);
    return this;
  }
  // Hands the value over to the caller and leaves this one empty.
  VARIANT Detach() {
    VARIANT v = *this;
    VariantInit(this);
    return v;
  }
};

}  // namespace norva
