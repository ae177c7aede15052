// A zero-filled buffer for the parser's copy of a posted body: small ones
// come from the heap, large ones from an anonymous memory mapping
// (norva::PageMemory), which keeps big uploads off the process heap and lets
// the system page them out.
#pragma once

#include <norva/page_memory.h>

#include <cstddef>
#include <memory>

namespace norva::parcel {

class ByteBlock {
 public:
  // Releases what was held, then obtains size + 2 zero bytes: from the heap
  // when size is below mapThreshold, else from a mapping. E_OUTOFMEMORY when
  // neither can be had.
  HRESULT Obtain(std::size_t size, std::size_t mapThreshold);
  void Release();

  BYTE* Data() const { return data_; }
  bool Empty() const { return data_ == nullptr; }
  bool IsMapped() const { return map_.Data() != nullptr; }

 private:
  std::unique_ptr<BYTE[]> heap_;
  PageMemory map_;
  BYTE* data_ = nullptr;
};

}  // namespace norva::parcel
