// The bytes of one server answer as they arrive, and the test that tells
// when the answer is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace norva::imap {

// How the end of an answer is recognised.
enum class ResponseKind : std::uint32_t {
  // One line: the data ends with CR LF and its last line starts at its first
  // byte (a greeting, a continuation request).
  SingleLine = 1,
  // A tagged status: at least 5 bytes, ending with CR LF, whose last line
  // begins with "SGG ".
  Tagged = 2,
};

// The lines of an answer are looked for only this far back from its end; a
// longer last line never completes an answer.
inline constexpr std::size_t kLastLineScanLimit = 512;

// A growing block of received bytes, always followed by a NUL. It grows
// geometrically, so receiving an answer costs time in proportion to its size
// however many pieces it arrives in.
class ResponseBuffer {
 public:
  ResponseBuffer() = default;
  ResponseBuffer(ResponseBuffer&& other) noexcept;
  ResponseBuffer& operator=(ResponseBuffer&& other) noexcept;

  // Adds bytes at the end; false (and nothing added) when memory runs out.
  bool Append(const char* bytes, std::size_t count);

  // Whether the bytes received so far are a complete answer of this kind.
  // Looks only at the tail of the data.
  bool EndsAnswer(ResponseKind kind) const;

  // Ends the text before the final CR LF of a complete answer, by writing a
  // NUL over the CR.
  void CutFinalLineBreak();

  // The bytes, or null before the first byte arrived.
  char* Data() const { return data_.get(); }
  // Bytes received.
  std::size_t Length() const { return length_; }
  // Bytes of text: up to the final CR once cut, else every byte.
  std::size_t TextLength() const { return textLength_; }

  // Frees the bytes.
  void Clear();

 private:
  struct Free {
    void operator()(char* block) const { std::free(block); }
  };

  std::unique_ptr<char, Free> data_;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
  std::size_t textLength_ = 0;
};

}  // namespace norva::imap
