/*
 * Gives the module tests a registry directory of their own, named to the norva processes they
 * start through the NORVA_REGISTRY variable, registers the module there once per process, and runs
 * the norva command line. ModuleRegistered builds the registry on its first call and then makes
 * one registration attempt through RunNorva. RunNorva reads standard output through a pipe and
 * sends standard error to a temporary file that it reads back afterwards. The registry is a
 * function-local static, so its directory is removed when the process exits.
 */
#include "registered_module.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace norva::imap::testing {
namespace {

// The registry of this process and its children, in a directory of its own
// that goes when the process ends.
class PrivateRegistry {
 public:
  PrivateRegistry() {
    // mkdtemp fills in the XXXXXX in place, so the array must be writable. On failure directory_
    // stays empty, Made is false, and NORVA_REGISTRY is left unset.
    char directory[] = "/tmp/norva-imap-module-XXXXXX";
    if (!::mkdtemp(directory)) return;
    directory_ = directory;
    ::setenv("NORVA_REGISTRY", (directory_ + "/registry").c_str(), 1);
  }
  PrivateRegistry(const PrivateRegistry&) = delete;
  PrivateRegistry& operator=(const PrivateRegistry&) = delete;
  ~PrivateRegistry() {
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }

  bool Made() const { return !directory_.empty(); }

 private:
  std::string directory_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool ModuleRegistered() {
  static const PrivateRegistry registry;
  // The lambda runs on the first call only, and later calls return its stored result. A failed
  // registration therefore fails only the first test that asks, and later callers just see false.
  static const bool registered = [] {
    if (!registry.Made()) return false;
    const NorvaOutcome outcome = RunNorva(std::string("register ") + NORVA_IMAP_MODULE_PATH);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return outcome.status == 0;
  }();
  return registered;
}

NorvaOutcome RunNorva(const std::string& arguments) {
  char errPath[] = "/tmp/norva-imap-stderr-XXXXXX";
  const int errFile = ::mkstemp(errPath);
  // If no temporary file can be made, the result is a default outcome: status -1 and empty out and
  // err.
  if (errFile < 0) return {};
  ::close(errFile);
  // The arguments and the file path are pasted into a shell command unquoted, so the shell splits
  // and interprets them.
  const std::string command = std::string(NORVA_CLI_PATH) + " " + arguments + " 2>" + errPath;
  NorvaOutcome outcome;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) outcome.out.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    // A child that did not exit normally, for example one ended by a signal, reports -1. If popen
    // itself fails, status keeps its default of -1.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The file is read only after pclose has waited for the child, so all of its standard error is
  // there.
  outcome.err = ReadFile(errPath);
  ::unlink(errPath);
  return outcome;
}

}  // namespace norva::imap::testing
