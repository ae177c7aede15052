// A block of zero-filled, page-aligned memory mapped privately for the process,
// which the system may page out; the stand-in for a mapping backed by the page
// file. Unmapped when its owner goes away.
#pragma once

#include <norva/types.h>

#include <cstddef>

namespace norva {

class NORVA_API PageMemory {
 public:
  PageMemory() = default;
  PageMemory(const PageMemory&) = delete;
  PageMemory& operator=(const PageMemory&) = delete;
  PageMemory(PageMemory&& other) noexcept;
  PageMemory& operator=(PageMemory&& other) noexcept;
  ~PageMemory();

  // Maps `size` bytes into *out, releasing what *out held before. E_INVALIDARG
  // for size 0, E_POINTER for a null out, E_OUTOFMEMORY when the mapping fails.
  static HRESULT Allocate(std::size_t size, PageMemory* out);

  void* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  PageMemory(void* data, std::size_t size) : data_(data), size_(size) {}
  void Release();

  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace norva
