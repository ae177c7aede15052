// A slow, literal reading of how the upload component cuts a body into
// parts: byte-by-byte delimiter search, no fast scans. The parser is checked
// against it on table bodies, on the regression corpus and by the fuzzer.
#pragma once

#include <norva/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace parceltest {

struct ExpectedPart {
  int index = 0;
  std::string name;
  std::string clientFileName;
  std::size_t contentOffset = 0;  // from the start of the body
  std::size_t contentLength = 0;
};

struct ExpectedParse {
  HRESULT result = S_OK;
  std::vector<ExpectedPart> parts;  // the parts whose header was complete
};

ExpectedParse ReferenceParse(std::string_view body);

// Parses body with the component's parser and compares the outcome with
// ReferenceParse; empty when they agree, else the first difference. Also
// checks that every part's content lies inside the body.
std::string CompareWithReference(std::string_view body);

// The first offset at or after start where delimiter begins and at least one
// byte follows it within bytes, or -1.
std::ptrdiff_t NaiveFind(std::string_view bytes, std::string_view delimiter, std::size_t start);

}  // namespace parceltest
