// The split of an answer: last line first, then the untagged lines and the
// trailing data.
#include "tagged_response.h"

#include <cstring>

namespace norva::imap {
namespace {

// Scans backwards from end, so the result is the last CR in [begin, end), or null when there is
// none; for "a\r\nb" it is the CR at index 1.
char* LastCarriageReturn(char* begin, char* end) {
  for (char* p = end; p != begin;) {
    if (*--p == '\r') return p;
  }
  return nullptr;
}

// The next space in [begin, end), or null.
char* NextSpace(char* begin, char* end) {
  return static_cast<char*>(std::memchr(begin, ' ', static_cast<std::size_t>(end - begin)));
}

// The next CR LF in [begin, end), or null.
char* NextLineEnd(char* begin, char* end) {
  for (char* p = begin; p < end;) {
    // memchr jumps straight to each CR; a CR with no LF right after it inside the range is stepped
    // over and the search resumes one past it, so a lone CR inside literal data does not end a
    // line.
    p = static_cast<char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
    if (!p) return nullptr;
    if (p + 1 < end && p[1] == '\n') return p;
    ++p;
  }
  return nullptr;
}

// Cuts the last line at its first three spaces; for "A1 OK LOGIN done" the status is "OK",
// thirdWord "LOGIN" and text "done".
void SplitStatusLine(char* line, char* end, TaggedResponse* parts) {
  // Set first, as an empty view at end, so text is present even when the line has too few words.
  parts->text = std::string_view(end, 0);
  char* afterTag = NextSpace(line, end);
  if (!afterTag) return;
  char* afterStatus = NextSpace(afterTag + 1, end);
  // With fewer than three words nothing is cut and status stays absent, which the caller reports
  // as E_FAIL.
  if (!afterStatus) return;
  char* afterThird = NextSpace(afterStatus + 1, end);
  *afterTag = '\0';
  *afterStatus = '\0';
  parts->status = std::string_view(afterTag + 1, static_cast<std::size_t>(afterStatus - afterTag - 1));
  // Exactly three words: the third runs to the end of the line.
  if (!afterThird) {
    parts->thirdWord = std::string_view(afterStatus + 1, static_cast<std::size_t>(end - afterStatus - 1));
    return;
  }
  *afterThird = '\0';
  parts->thirdWord = std::string_view(afterStatus + 1, static_cast<std::size_t>(afterThird - afterStatus - 1));
  parts->text = std::string_view(afterThird + 1, static_cast<std::size_t>(end - afterThird - 1));
}

// Cuts the untagged part after its leading run of "*" lines; the line after
// the run starts the trailing data.
void SplitTrailingData(char* begin, char* end, TaggedResponse* parts) {
  // Steps from line to line for as long as the following line starts with "*".
  for (char* line = begin;;) {
    char* lineEnd = NextLineEnd(line, end);
    // No CR LF is left, so the whole range is one run: untagged keeps what the caller set and
    // trailing stays absent.
    if (!lineEnd) return;
    char* next = lineEnd + 2;
    // The next line is not a "*" line, or the range ends here: the run ends at this CR LF, which
    // is cut to a NUL.
    if (next >= end || *next != '*') {
      *lineEnd = '\0';
      parts->untagged = std::string_view(begin, static_cast<std::size_t>(lineEnd - begin));
      parts->trailing = std::string_view(next, static_cast<std::size_t>(end - next));
      return;
    }
    line = next;
  }
}

bool StartsWith(std::string_view word, std::string_view prefix) {
  return word.size() >= prefix.size() && word.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

HRESULT ParseTaggedResponse(char* answer, std::size_t length, TaggedResponse* parts) {
  if (!parts) return E_POINTER;
  *parts = TaggedResponse{};
  if (!answer) return E_POINTER;
  // The last line starts after the last CR, and after an LF that follows it; with no CR the whole
  // answer is the status line.
  char* end = answer + length;
  char* lastBreak = LastCarriageReturn(answer, end);
  char* lastLine = answer;
  if (lastBreak) {
    lastLine = lastBreak + 1;
    if (lastLine < end && *lastLine == '\n') ++lastLine;
  }
  SplitStatusLine(lastLine, end, parts);
  if (lastBreak) {
    *lastBreak = '\0';
    parts->untagged = std::string_view(answer, static_cast<std::size_t>(lastBreak - answer));
    // Only an answer that starts with "*" is re-cut, and that may shorten untagged to the leading
    // run.
    if (*answer == '*') SplitTrailingData(answer, lastBreak, parts);
  }
  const std::string_view status = parts->status;
  // Matching is by prefix, so "OKAY" counts as OK and "NOPE" as NO; an absent status fails like
  // BAD.
  if (!status.data() || StartsWith(status, "BAD")) return E_FAIL;
  if (StartsWith(status, "NO")) return S_FALSE;
  if (StartsWith(status, "OK")) return S_OK;
  return E_FAIL;
}

}  // namespace norva::imap
