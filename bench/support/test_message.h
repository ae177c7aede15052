// The mail messages the benchmarks store and fetch back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norva::bench {

// A plain-text message of exactly `bytes` bytes (at least
// kSmallestTestMessage; the subject is cut to 24 characters):
// a few headers, then ASCII lines of at most 78 bytes with CRLF line
// breaks; it ends with a line break.
inline constexpr std::size_t kSmallestTestMessage = 256;
std::string MakeTestMessage(std::size_t bytes, std::string_view subject);

}  // namespace norva::bench
