// Anonymous private mappings owned by PageMemory.
#include <norva/page_memory.h>

#include <utility>

#include <sys/mman.h>

namespace norva {

PageMemory::PageMemory(PageMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

PageMemory::~PageMemory() { Release(); }

HRESULT PageMemory::Allocate(std::size_t size, PageMemory* out) {
  if (out == nullptr) return E_POINTER;
  if (size == 0) return E_INVALIDARG;
  // The pages are made present in one go: an owner fills the whole block
  // at once (a posted body), and faulting it in page by page costs more.
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (data == MAP_FAILED) return E_OUTOFMEMORY;
  *out = PageMemory(data, size);
  return S_OK;
}

void PageMemory::Release() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace norva
