// The growable memory stream; clones share the bytes and keep their own
// position, as streams on one memory block do.
#include <norva/object.h>
#include <norva/stream.h>

#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace norva {
namespace {

// Shared by a stream and all its clones. The mutex guards bytes, while each stream keeps its own
// position.
struct Block {
  std::mutex mutex;
  std::vector<BYTE> bytes;
};

class MemoryStream : public IStream, public ObjectRoot {
 public:
  MemoryStream(std::shared_ptr<Block> block, ULONGLONG position) : block_(std::move(block)), position_(position) {}

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return QueryInterfaceMap<IStream, ISequentialStream>(this, riid, out);
  }

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(block_->mutex);
    const auto& bytes = block_->bytes;
    ULONG count = 0;
    // A position at or past the end, which Seek allows, reads 0 bytes and still succeeds.
    if (position_ < bytes.size()) count = static_cast<ULONG>(std::min<ULONGLONG>(size, bytes.size() - position_));
    if (count) std::memcpy(buffer, bytes.data() + position_, count);
    position_ += count;
    if (read) *read = count;
    return S_OK;
  }

  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(block_->mutex);
    auto& bytes = block_->bytes;
    // Writing past the end grows the vector, and resize zero-fills any gap. For example, with size
    // 4 and position 10, writing 2 bytes gives size 12 with bytes 4 to 9 set to zero.
    const ULONGLONG end = position_ + size;
    if (end > bytes.max_size()) return STG_E_MEDIUMFULL;
    try {
      if (end > bytes.size()) bytes.resize(end);
    } catch (const std::bad_alloc&) {
      // On allocation failure nothing is copied and the position does not move.
      if (written) *written = 0;
      return STG_E_MEDIUMFULL;
    }
    if (size) std::memcpy(bytes.data() + position_, buffer, size);
    position_ = end;
    if (written) *written = size;
    return S_OK;
  }

  // Only a negative target is refused; a position beyond the end is kept. For example, with size
  // 100, SEEK_END with -10 gives 90.
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    std::lock_guard lock(block_->mutex);
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(block_->bytes.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    const LONGLONG target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(target);
    if (newPosition) newPosition->QuadPart = position_;
    return S_OK;
  }

  // Positions are not clamped, so after shrinking, a stream may sit past the end, where Read
  // returns 0.
  HRESULT SetSize(ULARGE_INTEGER size) override {
    std::lock_guard lock(block_->mutex);
    try {
      block_->bytes.resize(size.QuadPart);
    } catch (const std::exception&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }

  // Each chunk goes through this stream's own Read, which takes and releases the lock. The lock is
  // therefore not held during target->Write, even when the target is a clone sharing the block.
  // Copying stops at the end of data or on the first error, and read can exceed written if the
  // target accepts fewer bytes.
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    ULONGLONG copied = 0;
    ULONGLONG wrote = 0;
    BYTE chunk[65536];
    HRESULT hr = S_OK;
    while (copied < size.QuadPart) {
      ULONG got = 0;
      hr = Read(chunk, static_cast<ULONG>(std::min<ULONGLONG>(sizeof chunk, size.QuadPart - copied)), &got);
      if (FAILED(hr) || got == 0) break;
      copied += got;
      ULONG put = 0;
      hr = target->Write(chunk, got, &put);
      wrote += put;
      if (FAILED(hr)) break;
    }
    if (read) read->QuadPart = copied;
    if (written) written->QuadPart = wrote;
    return hr;
  }

  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  // Region locking is not supported on this stream.
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(block_->mutex);
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    // Only the type and size are filled in; every other field stays zeroed, whatever flag is
    // passed.
    stat->cbSize.QuadPart = block_->bytes.size();
    return S_OK;
  }

  HRESULT Clone(IStream** copy) override {
    if (!copy) return STG_E_INVALIDPOINTER;
    // The clone shares block_ and starts at this stream's current position. After that, the two
    // positions move independently.
    return CreateObject<MemoryStream>(nullptr, IStream::iid, reinterpret_cast<void**>(copy), block_, position_);
  }

 private:
  std::shared_ptr<Block> block_;
  ULONGLONG position_;
};

}  // namespace

// Seeks to the start first, so the result is the whole stream whatever its position was. The
// stream is left at its end, and *bytes is replaced rather than appended to.
HRESULT ReadWholeStream(IStream* stream, std::string* bytes) {
  if (!stream || !bytes) return E_POINTER;
  HRESULT hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  bytes->clear();
  char chunk[65536];
  for (;;) {
    ULONG got = 0;
    hr = stream->Read(chunk, sizeof chunk, &got);
    if (FAILED(hr)) return hr;
    if (got == 0) return S_OK;
    bytes->append(chunk, got);
  }
}

}  // namespace norva

HRESULT CreateStreamOnHGlobal(void* global, BOOL, IStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  // Only a fresh block is supported: any existing handle is refused, and the BOOL argument is
  // ignored.
  if (global) return E_INVALIDARG;
  return norva::CreateObject<norva::MemoryStream>(nullptr, IStream::iid, reinterpret_cast<void**>(stream),
                                                  std::make_shared<norva::Block>(), ULONGLONG{0});
}
