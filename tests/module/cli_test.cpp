// The norva command-line host, run as a user runs it.
#include "module_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct Outcome {
  int status;
  std::string output;  // stdout and stderr together
};

Outcome RunNorva(const std::string& arguments) {
  // Called for its side effect, so the child process started below inherits the registry setting.
  moduletest::RegistryFile();  // makes sure NORVA_REGISTRY is set for the child
  // Run through the shell, so the arguments are split and unquoted as a user's would be. 2>&1
  // merges stderr into the captured output.
  const std::string command = std::string(NORVA_CLI_PATH) + " " + arguments + " 2>&1";
  Outcome outcome{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  // If the pipe cannot be opened, the outcome stays at status -1 with empty output.
  if (!pipe) return outcome;
  std::array<char, 4096> buffer{};
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) outcome.output.append(buffer.data(), got);
  const int status = ::pclose(pipe);
  // A child killed by a signal also reports -1, so no test can mistake it for a normal exit code.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(Cli, CallsAMemberAndPrintsTheResult) {
  Outcome add = RunNorva("call NorvaTest.Calculator Add 2 40");
  EXPECT_EQ(add.status, 0);
  // Compared exactly, so the trailing newline is part of what the command must print.
  EXPECT_EQ(add.output, "42\n");
  Outcome name = RunNorva("call --set Name=abacus NorvaTest.Calculator Name");
  EXPECT_EQ(name.output, "abacus\n");
  Outcome document = RunNorva("call NorvaTest.Calculator MakeDocument root");
  EXPECT_EQ(document.status, 0);
  EXPECT_NE(document.output.find("<root made=\"yes\"/>"), std::string::npos) << document.output;
  Outcome builtIn = RunNorva("call Msxml2.DOMDocument.3.0 loadXML \"<a/>\"");
  EXPECT_EQ(builtIn.output, "True\n");
}

TEST(Cli, ReportsFailuresWithTheErrorInfo) {
  Outcome failed = RunNorva("call NorvaTest.Calculator Fail \"Nothing to do.\"");
  EXPECT_EQ(failed.status, 1);
  // The error code is printed as eight upper-case hex digits after 0x, alongside the versioned
  // ProgID and the description.
  EXPECT_NE(failed.output.find("0x80400046"), std::string::npos) << failed.output;
  EXPECT_NE(failed.output.find("NorvaTest.Calculator.1"), std::string::npos) << failed.output;
  EXPECT_NE(failed.output.find("Nothing to do."), std::string::npos) << failed.output;

  Outcome unknown = RunNorva("call No.Such.Class Anything");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.output.find("0x800401F3"), std::string::npos) << unknown.output;
}

TEST(Cli, UsageAndListing) {
  // Usage mistakes exit with 2. A command that was understood but failed, such as registering a
  // missing module, exits with 1.
  EXPECT_EQ(RunNorva("").status, 2);
  EXPECT_EQ(RunNorva("frobnicate").status, 2);
  EXPECT_EQ(RunNorva("call OnlyAProgId").status, 2);
  EXPECT_EQ(RunNorva("register /no/such/module.so").status, 1);
  Outcome list = RunNorva("progids");
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.output.find("NorvaTest.Calculator.1"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("Msxml2.DOMDocument"), std::string::npos) << list.output;
}

}  // namespace
