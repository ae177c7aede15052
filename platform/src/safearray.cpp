// SAFEARRAY: a header with the bounds (stored last dimension first, as the
// binary layout has it), the element type kept just before the header, and
// a separately allocated block of elements in which the first index varies
// fastest.
#include <norva/interfaces.h>
#include <norva/safearray.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The header starts kPrefix bytes into its calloc block, and SafeArrayDestroy frees the block from
// array minus kPrefix.
constexpr std::size_t kPrefix = 16;  // the element type lives in the last 4 bytes of it

// Unlisted types give 0, which makes SafeArrayCreate refuse them.
std::size_t ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

USHORT FeaturesFor(VARTYPE vt) {
  USHORT features = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) features |= FADF_BSTR;
  if (vt == VT_UNKNOWN) features |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) features |= FADF_DISPATCH;
  if (vt == VT_VARIANT) features |= FADF_VARIANT;
  return features;
}

VARTYPE& StoredVartype(SAFEARRAY* array) {
  return *reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(array) - sizeof(DWORD));
}

// A single dimension with 0 elements makes the whole count 0.
std::size_t ElementCount(const SAFEARRAY* array) {
  std::size_t count = 1;
  for (USHORT i = 0; i < array->cDims; ++i) count *= array->rgsabound[i].cElements;
  return count;
}

// The bound of dimension `dim`, counted from 1 for the first (leftmost) one.
SAFEARRAYBOUND& Bound(SAFEARRAY* array, UINT dim) { return array->rgsabound[array->cDims - dim]; }

// Releases the elements in [from, to). The feature flags, not the stored VARTYPE, choose how each
// element is released.
void ReleaseElements(SAFEARRAY* array, std::size_t from, std::size_t to) {
  // Arrays of plain values (bytes, numbers) hold nothing to release; a
  // large byte array is not walked element by element.
  if (!(array->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT))) return;
  auto* base = static_cast<char*>(array->pvData);
  for (std::size_t i = from; i < to; ++i) {
    void* element = base + i * array->cbElements;
    if (array->fFeatures & FADF_BSTR) {
      SysFreeString(*static_cast<BSTR*>(element));
    } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
      if (auto* unknown = *static_cast<IUnknown**>(element)) unknown->Release();
    } else if (array->fFeatures & FADF_VARIANT) {
      VariantClear(static_cast<VARIANT*>(element));
    }
  }
}

// indices[0] belongs to the first (leftmost) dimension, which varies fastest. For a 3 by 4 array
// with lower bounds 0, indices {2, 1} give index 2 + 1 * 3 = 5 and an offset of 5 * cbElements.
HRESULT ElementOffset(SAFEARRAY* array, const LONG* indices, std::size_t* offset) {
  if (!array || !indices) return E_INVALIDARG;
  std::size_t index = 0;
  std::size_t stride = 1;
  for (UINT dim = 1; dim <= array->cDims; ++dim) {
    const SAFEARRAYBOUND& bound = Bound(array, dim);
    // Computed in LONGLONG so that subtracting a negative lower bound cannot overflow LONG.
    const LONGLONG relative = static_cast<LONGLONG>(indices[dim - 1]) - bound.lLbound;
    if (relative < 0 || relative >= static_cast<LONGLONG>(bound.cElements)) return DISP_E_BADINDEX;
    index += static_cast<std::size_t>(relative) * stride;
    stride *= bound.cElements;
  }
  *offset = index * array->cbElements;
  return S_OK;
}

// Copies one element into fresh storage: strings and variants deeply,
// interfaces with a new reference.
HRESULT CopyElement(VARTYPE vt, const void* from, void* to, std::size_t size) {
  if (vt == VT_BSTR) {
    BSTR source = *static_cast<const BSTR*>(from);
    BSTR copy = nullptr;
    // A null string is copied as null. Others are copied by byte length, so embedded nulls and odd
    // lengths survive.
    if (source) {
      copy = SysAllocStringByteLen(reinterpret_cast<const char*>(source), SysStringByteLen(source));
      if (!copy) return E_OUTOFMEMORY;
    }
    *static_cast<BSTR*>(to) = copy;
    return S_OK;
  }
  if (vt == VT_VARIANT) {
    auto* target = static_cast<VARIANT*>(to);
    // VariantCopy clears its target first, so the target must hold a valid VARIANT even when it is
    // raw memory.
    VariantInit(target);
    return VariantCopy(target, static_cast<const VARIANT*>(from));
  }
  std::memcpy(to, from, size);
  // The pointer was copied by memcpy; the AddRef gives the copy its own reference.
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (auto* unknown = *static_cast<IUnknown* const*>(from)) unknown->AddRef();
  }
  return S_OK;
}

}  // namespace

// The bounds arrive leftmost dimension first and are stored reversed.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  const std::size_t elementSize = ElementSize(vt);
  if (dims == 0 || dims > 0xFFFF || !bounds || elementSize == 0) return nullptr;
  std::size_t count = 1;
  for (UINT i = 0; i < dims; ++i) {
    // Both checks keep the count and the byte size within half of size_t. This leaves headroom,
    // for example for the later count * elementSize in calloc.
    if (bounds[i].cElements != 0 && count > std::numeric_limits<std::size_t>::max() / 2 / bounds[i].cElements) return nullptr;
    count *= bounds[i].cElements;
  }
  if (count > (std::numeric_limits<std::size_t>::max() / 2) / elementSize) return nullptr;
  // SAFEARRAY already holds one bound, so only the other dims - 1 bounds are added.
  const std::size_t headerSize = sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
  // calloc leaves cLocks at 0, along with every other header field not set below.
  auto* block = static_cast<char*>(std::calloc(1, kPrefix + headerSize));
  if (!block) return nullptr;
  auto* array = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  array->cDims = static_cast<USHORT>(dims);
  array->fFeatures = FeaturesFor(vt);
  array->cbElements = static_cast<ULONG>(elementSize);
  for (UINT i = 0; i < dims; ++i) array->rgsabound[dims - 1 - i] = bounds[i];
  StoredVartype(array) = vt;
  // A zero-element array still gets a 1-element block, so pvData is never null. Zeroed memory
  // means null strings and interfaces, and VT_EMPTY variants.
  array->pvData = std::calloc(count == 0 ? 1 : count, elementSize);
  if (!array->pvData) {
    std::free(block);
    return nullptr;
  }
  return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  SAFEARRAYBOUND bound{elements, lowerBound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  // Destroy refuses to free the array while any Lock or AccessData is outstanding.
  if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  ReleaseElements(array, 0, ElementCount(array));
  std::free(array->pvData);
  std::free(reinterpret_cast<char*>(array) - kPrefix);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  *vt = StoredVartype(array);
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  *bound = Bound(array, dim).lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = Bound(array, dim);
  *bound = static_cast<LONG>(static_cast<LONGLONG>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

// The lock is only a counter. It is what makes Destroy and Redim fail with DISP_E_ARRAYISLOCKED.
HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  ++array->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  // Unlocking an array that is not locked is refused rather than letting the count wrap.
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  // Counts as a lock until SafeArrayUnaccessData, so Destroy and Redim fail while the data pointer
  // is in use.
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value) {
  if (!value) return E_INVALIDARG;
  std::size_t offset = 0;
  HRESULT hr = ElementOffset(array, indices, &offset);
  if (FAILED(hr)) return hr;
  // The caller's storage receives cbElements bytes. For strings, interfaces and variants it
  // receives its own copy or reference, which the caller must release.
  return CopyElement(StoredVartype(array), static_cast<char*>(array->pvData) + offset, value, array->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value) {
  std::size_t offset = 0;
  HRESULT hr = ElementOffset(array, indices, &offset);
  if (FAILED(hr)) return hr;
  const VARTYPE vt = StoredVartype(array);
  // Strings and interfaces are passed as the pointer itself, everything
  // else through a pointer to the value.
  const void* source = value;
  // Taking &value makes CopyElement read the pointer as if it were an array element. A null string
  // or interface is therefore stored as null.
  if (vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH) source = &value;
  else if (!value) return E_INVALIDARG;
  // The buffer is sized and aligned for the largest element, a VARIANT. The new element is built
  // before the old one is released, so a failed copy leaves the slot unchanged.
  alignas(VARIANT) char fresh[sizeof(VARIANT)];
  hr = CopyElement(vt, source, fresh, array->cbElements);
  if (FAILED(hr)) return hr;
  const std::size_t index = offset / array->cbElements;
  ReleaseElements(array, index, index + 1);
  std::memcpy(static_cast<char*>(array->pvData) + offset, fresh, array->cbElements);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
  if (!array || !copy) return E_INVALIDARG;
  *copy = nullptr;
  const VARTYPE vt = StoredVartype(array);
  std::vector<SAFEARRAYBOUND> bounds(array->cDims);
  // Bound(array, dim) yields the leftmost dimension first, which is the order SafeArrayCreate
  // expects before it reverses them again.
  for (UINT dim = 1; dim <= array->cDims; ++dim) bounds[dim - 1] = Bound(array, dim);
  norva::SafeArrayPtr result(SafeArrayCreate(vt, array->cDims, bounds.data()));
  if (!result) return E_OUTOFMEMORY;
  const std::size_t count = ElementCount(array);
  auto* from = static_cast<char*>(array->pvData);
  auto* to = static_cast<char*>(result.Get()->pvData);
  for (std::size_t i = 0; i < count; ++i) {
    HRESULT hr = CopyElement(vt, from + i * array->cbElements, to + i * array->cbElements, array->cbElements);
    if (FAILED(hr)) return hr;
  }
  *copy = result.Detach();
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  const std::size_t oldCount = ElementCount(array);
  std::size_t others = 1;
  // rgsabound[0] is the last (rightmost) dimension, which varies slowest, so resizing it keeps
  // every existing element at its offset. For a 2 by 3 array given a new last bound of 5: others =
  // 2 and newCount = 10.
  for (USHORT i = 1; i < array->cDims; ++i) others *= array->rgsabound[i].cElements;
  const std::size_t newCount = others * bound->cElements;
  if (newCount < oldCount) ReleaseElements(array, newCount, oldCount);
  void* data = std::realloc(array->pvData, (newCount == 0 ? 1 : newCount) * array->cbElements);
  if (!data) return E_OUTOFMEMORY;
  array->pvData = data;
  if (newCount > oldCount) {
    // Zeroing makes the new elements null strings, null interfaces or empty variants, matching
    // what SafeArrayCreate gives.
    std::memset(static_cast<char*>(data) + oldCount * array->cbElements, 0, (newCount - oldCount) * array->cbElements);
  }
  array->rgsabound[0] = *bound;
  return S_OK;
}

namespace norva {

SAFEARRAY* CreateByteArray(const void* data, std::size_t size) {
  // The size must fit the ULONG element count. A size of 0 yields an empty vector and data is
  // never read.
  if (size > std::numeric_limits<ULONG>::max()) return nullptr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  if (array && size) std::memcpy(array->pvData, data, size);
  return array;
}

}  // namespace norva
