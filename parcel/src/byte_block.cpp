// The heap-or-mapping choice of the parser's body buffer.
#include "byte_block.h"

#include <new>

namespace norva::parcel {

HRESULT ByteBlock::Obtain(std::size_t size, std::size_t mapThreshold) {
  Release();
  const std::size_t total = size + 2;
  if (size < mapThreshold) {
    try {
      heap_ = std::make_unique<BYTE[]>(total);  // value-initialised: all zero
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    data_ = heap_.get();
    return S_OK;
  }
  // A fresh anonymous mapping is zero-filled already.
  HRESULT hr = PageMemory::Allocate(total, &map_);
  if (FAILED(hr)) return E_OUTOFMEMORY;
  data_ = static_cast<BYTE*>(map_.Data());
  return S_OK;
}

void ByteBlock::Release() {
  data_ = nullptr;
  heap_.reset();
  map_ = PageMemory();
}

}  // namespace norva::parcel
