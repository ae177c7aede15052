// SAFEARRAY: self-describing arrays, as scripts and components exchange them
// (byte arrays for binary data, arrays of VARIANT for lists).
#pragma once

#include <norva/variant.h>

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

NORVA_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
NORVA_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
NORVA_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
NORVA_API UINT SafeArrayGetDim(SAFEARRAY* array);
NORVA_API UINT SafeArrayGetElemsize(SAFEARRAY* array);
NORVA_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
NORVA_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
NORVA_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
NORVA_API HRESULT SafeArrayLock(SAFEARRAY* array);
NORVA_API HRESULT SafeArrayUnlock(SAFEARRAY* array);
NORVA_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
NORVA_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// indices has one entry per dimension, first dimension first.
NORVA_API HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value);
NORVA_API HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value);
NORVA_API HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
// Changes the element count of the last (for a vector, the only) dimension.
NORVA_API HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* bound);

namespace norva {

// Owns one SAFEARRAY; destroys it on destruction.
class SafeArrayPtr {
 public:
  SafeArrayPtr() = default;
  explicit SafeArrayPtr(SAFEARRAY* array) : array_(array) {}
  SafeArrayPtr(const SafeArrayPtr&) = delete;
  SafeArrayPtr& operator=(const SafeArrayPtr&) = delete;
  SafeArrayPtr(SafeArrayPtr&& other) noexcept : array_(std::exchange(other.array_, nullptr)) {}
  SafeArrayPtr& operator=(SafeArrayPtr&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.array_, nullptr));
    return *this;
  }
  ~SafeArrayPtr() { Reset(); }
  SAFEARRAY* Get() const { return array_; }
  SAFEARRAY* Detach() { return std::exchange(array_, nullptr); }
  void Reset(SAFEARRAY* array = nullptr) {
    if (array_) SafeArrayDestroy(array_);
    array_ = array;
  }
  explicit operator bool() const { return array_ != nullptr; }

 private:
  SAFEARRAY* array_ = nullptr;
};

// A one-dimensional byte array (VT_UI1, lower bound 0) holding a copy of data.
NORVA_API SAFEARRAY* CreateByteArray(const void* data, std::size_t size);

}  // namespace norva
