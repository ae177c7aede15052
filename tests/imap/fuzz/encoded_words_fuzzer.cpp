// libFuzzer target: arbitrary bytes as a header value for the encoded-word
// decoder. Checks that the result is never longer than the input, ends at
// its first zero byte, and exists only when the input holds a word opening.
#include "encoded_words.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> decoded = norva::imap::DecodeEncodedWords(input);
  if (!decoded) return 0;
  const std::string_view text = input.substr(0, input.find('\0'));
  Require(decoded->size() <= text.size());
  Require(decoded->find('\0') == std::string::npos);
  Require(text.find("=?") != std::string_view::npos);
  return 0;
}
