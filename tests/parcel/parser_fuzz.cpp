// libFuzzer target for the multipart parser: every input is parsed as a
// posted body and must read exactly as the reference reading does, with
// every part's content inside the body.
#include "reference_parser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string difference =
      parceltest::CompareWithReference(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!difference.empty()) {
    std::fprintf(stderr, "parser and reference disagree: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
