// Splitting a server answer into its untagged lines, the data that follows
// them and the parts of its tagged status line.
#pragma once

#include <norva/types.h>

#include <cstddef>
#include <string_view>

namespace norva::imap {

// Parts of an answer; each points into the answer, which the split has cut
// in place, so each is also NUL-terminated. A part that is absent has no
// data (data() is null).
struct TaggedResponse {
  // Everything before the CR LF that precedes the last line; absent when the
  // answer is one line.
  std::string_view untagged;
  // When the answer begins with "*": the first line after the leading run of
  // lines that begin with "*", up to the end of the untagged part (where a
  // literal's data sits); the run is cut off before it. Absent otherwise.
  std::string_view trailing;
  // The second and third space-separated words of the last line; the status
  // is absent when the line has fewer than three words.
  std::string_view status;
  std::string_view thirdWord;
  // The rest of the last line after the third word's space; empty (never
  // absent) when there is none.
  std::string_view text;
};

// Splits length bytes of answer (NUL-terminated at length). S_OK for the
// status OK, S_FALSE for NO, E_FAIL for BAD, for any other status and for a
// missing one; statuses are recognised by their first characters, case
// sensitively. A null parts pointer gives E_POINTER.
HRESULT ParseTaggedResponse(char* answer, std::size_t length, TaggedResponse* parts);

}  // namespace norva::imap
