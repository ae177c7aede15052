// `norva run` as a user runs it: script files from scripts/, output,
// error reports and exit codes.
#include "module_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// status stays -1 when popen fails or the child does not exit normally.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Fixture(const std::string& name) { return std::string(NORVA_SCRIPT_FIXTURES) + "/" + name; }

// Runs `norva run ARGUMENTS` with the environment settings given first
// (e.g. "TZ=UTC"), capturing stdout and stderr apart.
Outcome RunNorva(const std::string& arguments, const std::string& environment = "") {
  moduletest::RegistryFile();  // makes sure NORVA_REGISTRY is set for the child
  // mkstemp replaces the XXXXXX in place; the file is closed at once and the shell redirect
  // reopens it by name.
  char errPath[] = "/tmp/norva-run-stderr-XXXXXX";
  const int errFile = ::mkstemp(errPath);
  // A failed temporary file gives an Outcome with status -1 and empty output.
  if (errFile < 0) return {};
  ::close(errFile);
  // The environment text comes before the program, so the shell sets those variables for this
  // command only.
  const std::string command = environment + " " + std::string(NORVA_CLI_PATH) + " run " + arguments + " 2>" + errPath;
  Outcome outcome;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe) {
    std::array<char, 4096> buffer{};
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) outcome.out.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // stderr is read only after pclose, when the child has finished writing it.
  std::ifstream err(errPath, std::ios::binary);
  std::ostringstream text;
  text << err.rdbuf();
  outcome.err = text.str();
  ::unlink(errPath);
  return outcome;
}

TEST(RunCommand, EchoesThroughDefaultValuesAndWritesBothStreams) {
  const Outcome run = RunNorva(Fixture("echo.js"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "abacus 1.5 true \xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD\n\nab\necho.js\n/echo.js\n");
  EXPECT_EQ(run.err, "to stderr\n");
}

TEST(RunCommand, PassesArguments) {
  // The shell quotes make "two words" one argument, so the script receives three.
  const Outcome run = RunNorva(Fixture("arguments.js") + " one 'two words' \xC3\xBC");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "3 3\none|one|one\ntwo words|two words|two words\n\xC3\xBC|\xC3\xBC|\xC3\xBC\nSubscript out of range.\n");
  const Outcome none = RunNorva(Fixture("arguments.js"));
  EXPECT_EQ(none.out, "0 0\nSubscript out of range.\n");
}

TEST(RunCommand, QuitEndsTheScriptWithItsCode) {
  const Outcome quit = RunNorva(Fixture("quit.js"));
  EXPECT_EQ(quit.status, 3);
  EXPECT_EQ(quit.out, "before\n");
  EXPECT_EQ(quit.err, "");
  const Outcome caught = RunNorva(Fixture("quit_caught.js"));
  EXPECT_EQ(caught.status, 4);
  EXPECT_EQ(caught.out, "");
}

TEST(RunCommand, ReportsAnUncaughtAutomationError) {
  const std::string path = Fixture("uncaught.js");
  const Outcome run = RunNorva(path);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, path + "(3): error 0x80400046: Nothing to do.\n  source: NorvaTest.Calculator.1\n");
}

TEST(RunCommand, ReportsScriptAndSyntaxErrors) {
  const std::string scriptPath = Fixture("script_error.js");
  const Outcome script = RunNorva(scriptPath);
  EXPECT_EQ(script.status, 1);
  // rfind(prefix, 0) == 0 checks the prefix. The format is path(line): error 0xHRESULT:
  // description.
  EXPECT_EQ(script.err.rfind(scriptPath + "(3): error 0x80004005: ", 0), 0u) << script.err;
  EXPECT_NE(script.err.find("  source: JavaScript\n    at global (" + scriptPath + ":3)"), std::string::npos)
      << script.err;
  EXPECT_EQ(script.err.find(") internal"), std::string::npos) << "the engine's own frames are left out";

  const std::string syntaxPath = Fixture("syntax_error.js");
  const Outcome syntax = RunNorva(syntaxPath);
  EXPECT_EQ(syntax.status, 1);
  EXPECT_EQ(syntax.err.rfind(syntaxPath + "(2): error 0x80004005: unterminated string\n", 0), 0u) << syntax.err;
}

TEST(RunCommand, ReadsUtf8WithAByteOrderMark) {
  const Outcome run = RunNorva(Fixture("bom.js"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "4\n\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD\n");
}

// Far east and far west of UTC, a date keeps its local day.
TEST(RunCommand, DatesKeepTheirLocalDayInAnyTimeZone) {
  // POSIX TZ strings: "XST-14" is fourteen hours east of UTC, "YST11" eleven hours west, and the
  // last adds European daylight-saving rules. All must print the same local day.
  for (const char* zone : {"TZ=UTC0", "TZ=XST-14", "TZ=YST11", "TZ=CET-1CEST,M3.5.0,M10.5.0/3"}) {
    const Outcome run = RunNorva(Fixture("dates.js"), zone);
    EXPECT_EQ(run.status, 0) << zone << ": " << run.err;
    EXPECT_EQ(run.out, "2024 2 29 0 0\n45351.75\n45351\n") << zone;
  }
}

TEST(RunCommand, UsageAndUnreadableFiles) {
  // No arguments is a usage error (status 2); a missing file and a directory are both read
  // failures (status 1).
  EXPECT_EQ(RunNorva("").status, 2);
  const Outcome missing = RunNorva("/no/such/script.js");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("/no/such/script.js"), std::string::npos) << missing.err;
  const Outcome directory = RunNorva(std::string(NORVA_SCRIPT_FIXTURES));
  EXPECT_EQ(directory.status, 1);
  EXPECT_NE(directory.err.find("cannot read"), std::string::npos) << directory.err;
}

}  // namespace
