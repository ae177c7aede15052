// libFuzzer target: arbitrary bytes as a server answer arriving in pieces.
// The first byte picks the piece size. Each piece goes through the response
// buffer's completion test; a complete answer is cut at its final line break
// and split into its parts, which must all lie inside the answer.
#include "response_buffer.h"
#include "tagged_response.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void RequireInside(std::string_view part, const char* begin, std::size_t length) {
  if (!part.data()) return;
  Require(part.data() >= begin && part.data() + part.size() <= begin + length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t total = size - 1;
  for (auto kind : {norva::imap::ResponseKind::SingleLine, norva::imap::ResponseKind::Tagged}) {
    norva::imap::ResponseBuffer buffer;
    bool complete = false;
    for (std::size_t at = 0; at < total && !complete; at += piece) {
      const std::size_t count = total - at < piece ? total - at : piece;
      Require(buffer.Append(bytes + at, count));
      complete = buffer.EndsAnswer(kind);
    }
    if (!complete) continue;
    Require(buffer.Data()[buffer.Length()] == '\0');
    buffer.CutFinalLineBreak();
    norva::imap::TaggedResponse parts;
    const HRESULT hr = norva::imap::ParseTaggedResponse(buffer.Data(), buffer.TextLength(), &parts);
    Require(hr == S_OK || hr == S_FALSE || hr == E_FAIL);
    for (std::string_view part : {parts.untagged, parts.trailing, parts.status, parts.thirdWord, parts.text}) {
      RequireInside(part, buffer.Data(), buffer.Length());
    }
  }
  return 0;
}
