// Sets the calling thread's ANSI code page for a scope and restores the
// previous one when the scope ends.
#pragma once

#include <norva/codepage.h>

namespace norva::serve {

class CodePageScope {
 public:
  explicit CodePageScope(UINT codePage) : previous_(norva::ThreadAnsiCodePage()) {
    norva::SetThreadAnsiCodePage(codePage);
  }
  ~CodePageScope() { norva::SetThreadAnsiCodePage(previous_); }
  CodePageScope(const CodePageScope&) = delete;
  CodePageScope& operator=(const CodePageScope&) = delete;

 private:
  UINT previous_;
};

}  // namespace norva::serve
