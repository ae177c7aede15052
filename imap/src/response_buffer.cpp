// The response buffer: amortised growth and the completion test on the
// answer's last line.
#include "response_buffer.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace norva::imap {
namespace {

// The first block is 32 KiB plus one byte for the NUL. kTag is the tag that begins each tagged
// status line in this component's commands.
constexpr std::size_t kFirstCapacity = 32768 + 1;
constexpr std::string_view kTag = "SGG ";

}  // namespace

ResponseBuffer::ResponseBuffer(ResponseBuffer&& other) noexcept
    : data_(std::move(other.data_)),
      capacity_(std::exchange(other.capacity_, 0)),
      length_(std::exchange(other.length_, 0)),
      textLength_(std::exchange(other.textLength_, 0)) {}

ResponseBuffer& ResponseBuffer::operator=(ResponseBuffer&& other) noexcept {
  data_ = std::move(other.data_);
  capacity_ = std::exchange(other.capacity_, 0);
  length_ = std::exchange(other.length_, 0);
  textLength_ = std::exchange(other.textLength_, 0);
  return *this;
}

bool ResponseBuffer::Append(const char* bytes, std::size_t count) {
  // The +1 keeps room for the NUL. Example: a 32769-byte block holding 32760 bytes gets 100 more,
  // needs 32861, and so doubles once to 65538.
  const std::size_t needed = length_ + count + 1;
  if (needed > capacity_) {
    std::size_t capacity = capacity_ ? capacity_ : kFirstCapacity;
    while (capacity < needed) capacity *= 2;
    // realloc leaves the old block in place when it fails, so data_ still owns it and nothing is
    // lost. On success the old pointer is released, not freed, before the grown block is adopted.
    char* grown = static_cast<char*>(std::realloc(data_.get(), capacity));
    if (!grown) return false;
    data_.release();
    data_.reset(grown);
    capacity_ = capacity;
  }
  std::memcpy(data_.get() + length_, bytes, count);
  length_ += count;
  // Any earlier cut is undone here, because new bytes make all the data text again.
  textLength_ = length_;
  data_.get()[length_] = '\0';
  return true;
}

bool ResponseBuffer::EndsAnswer(ResponseKind kind) const {
  const char* data = data_.get();
  if (length_ < 2 || data[length_ - 2] != '\r' || data[length_ - 1] != '\n') return false;
  // Find where the last line starts: after the LF before it, or at the first
  // byte, looking back no further than the scan limit.
  const std::size_t lineEnd = length_ - 2;
  std::size_t lineStart = lineEnd;
  std::size_t scanned = 0;
  for (;;) {
    if (lineStart == 0) break;
    // Reaching the first byte is tested before the limit. A last line that starts the data may
    // therefore be 512 bytes, but one after an LF must be at most 511 for the scan to reach that
    // LF.
    if (scanned == kLastLineScanLimit) return false;
    --lineStart;
    ++scanned;
    if (data[lineStart] == '\n') {
      ++lineStart;
      break;
    }
  }
  switch (kind) {
    case ResponseKind::SingleLine:
      // For example, "+ go ahead\r\n" alone completes, while the same line after earlier lines
      // does not.
      return lineStart == 0;
    case ResponseKind::Tagged:
      // For example, "a\r\nSGG OK\r\n" completes as tagged, with its last line starting at byte 3.
      return length_ >= 5 && lineEnd - lineStart >= kTag.size() &&
             std::memcmp(data + lineStart, kTag.data(), kTag.size()) == 0;
  }
  return false;
}

void ResponseBuffer::CutFinalLineBreak() {
  if (length_ < 2) return;
  // length_ is kept, so Length still counts the CR LF while TextLength does not.
  textLength_ = length_ - 2;
  data_.get()[textLength_] = '\0';
}

void ResponseBuffer::Clear() {
  data_.reset();
  capacity_ = 0;
  length_ = 0;
  textLength_ = 0;
}

}  // namespace norva::imap
