// A failed page, placed in the page's own files, and how it is reported:
// a 500 page for the browser and the details on stderr.
#pragma once

#include <norva/types.h>

#include <string>

namespace norva::serve {

struct PageError {
  std::string file;  // virtual path of the page or include; empty when unknown
  int line = 0;      // 0 when unknown
  HRESULT number = E_FAIL;
  std::string source;
  std::string description;
  std::string stack;
};

// The HTML body of the 500 answer: file, line and description, escaped.
std::string ErrorPageHtml(const PageError& error);

// Writes the error and its stack trace to stderr.
void LogPageError(const PageError& error);

}  // namespace norva::serve
