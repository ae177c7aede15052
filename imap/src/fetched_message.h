// The text of a fetched message, together with the answer it lies in.
#pragma once

#include "response_buffer.h"

#include <cstddef>
#include <utility>

namespace norva::imap {

class FetchedMessage {
 public:
  // The message text, NUL-terminated; null when the answer carried none.
  const char* Text() const { return text_; }
  std::size_t Length() const { return length_; }

  // Takes over the answer; the text is length bytes at text inside it.
  void Keep(ResponseBuffer answer, const char* text, std::size_t length) {
    answer_ = std::move(answer);
    text_ = text;
    length_ = length;
  }

 private:
  ResponseBuffer answer_;
  const char* text_ = nullptr;
  std::size_t length_ = 0;
};

}  // namespace norva::imap
