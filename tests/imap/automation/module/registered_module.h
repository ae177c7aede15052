// The set-up of the module tests: a private registry for the test process
// (and the norva processes it starts) with the mailbox module registered in
// it by `norva register`, and a way to run `norva` and see what it did.
#pragma once

#include <string>

namespace norva::imap::testing {

// Registers the module on first use; false (and a test failure) when that
// fails.
bool ModuleRegistered();

struct NorvaOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `norva ARGUMENTS` (arguments as the shell reads them), capturing its
// standard output and standard error apart.
NorvaOutcome RunNorva(const std::string& arguments);

}  // namespace norva::imap::testing
