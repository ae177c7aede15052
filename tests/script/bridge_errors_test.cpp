// Failures as scripts and hosts see them: JavaScript errors carrying the
// HRESULT, source and description, uncaught errors, syntax errors, the
// deadline and the host's stop.
#include "script_test_support.h"

#include <norva/script/engine.h>
#include <norva/script/values.h>

#include <duktape.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using scripttest::RunSource;

struct CaughtCase {
  const char* statement;
  const char* expected;  // "number|description|source"
};

// Google Test finds this overload and prints the statement instead of raw bytes when it reports a
// failing parameter.
void PrintTo(const CaughtCase& c, std::ostream* os) { *os << c.statement; }

class CaughtError : public ::testing::TestWithParam<CaughtCase> {};

TEST_P(CaughtError, CarriesNumberDescriptionAndSource) {
  // The statement is placed inside a try block. If it throws, the catch block makes two reports:
  // the joined fields, then whether the thrown value is an Error whose message matches its
  // description. If it does not throw, only 'no error' is reported and the size check below fails.
  const std::string source = std::string(
                                 "var c = new ActiveXObject('NorvaTest.Calculator');\n"
                                 "try {\n") +
                             GetParam().statement +
                             ";\n  report('no error');\n"
                             "} catch (e) {\n"
                             "  report(e.number + '|' + e.description + '|' + e.source);\n"
                             "  report((e instanceof Error) + ' ' + (e.message === e.description));\n"
                             "}\n";
  const auto result = RunSource(source);
  ASSERT_EQ(result.hr, S_OK) << result.error.description;
  ASSERT_EQ(result.reports.size(), 2u) << result.reports[0];
  // e.number is the HRESULT shown as a signed 32-bit decimal. For example, 0x80020005 is
  // 2147614725, and 2147614725 − 4294967296 = −2147352571.
  EXPECT_EQ(result.reports[0], GetParam().expected);
  EXPECT_EQ(result.reports[1], "true true");
}

// Errors raised by the object itself carry its ProgID as their source. Errors from argument
// conversion, member lookup, class lookup, Enumerator or VBArray have an empty source, and their
// description starts with the member or helper name and the hex code.
constexpr CaughtCase kCaughtCases[] = {
    {"c.Fail('It broke.')", "-2143289274|It broke.|NorvaTest.Calculator.1"},
    {"c.Words('zeta')", "-2147352565|No such word.|NorvaTest.WordList.1"},
    {"c.Words.zeta", "-2147352565|No such word.|NorvaTest.WordList.1"},
    {"c.MakeDocument('1bad')", "-2147467259|That is no element name.|NorvaTest.Calculator.1"},
    {"c.Add(1)", "-2147352561|Add: 0x8002000F parameter not optional|"},
    {"c.Add(1, 2, 3)", "-2147352562|Add: 0x8002000E invalid number of parameters|"},
    {"c.Add('two', 2)", "-2147352571|Add: 0x80020005 type mismatch|"},
    {"c.Add(2147483647, 1)", "-2147352566|The sum does not fit.|NorvaTest.Calculator.1"},
    {"c.Describe({})", "-2147352571|Describe argument 1: 0x80020005 type mismatch|"},
    {"c.Name = function () {}", "-2147352571|Name argument 1: 0x80020005 type mismatch|"},
    {"c.NoSuchMember = 1", "-2147352570|NoSuchMember: 0x80020006 unknown name|"},
    {"new ActiveXObject('No.Such.Class')",
     "-2147221005|ActiveXObject(\"No.Such.Class\"): 0x800401F3 invalid class string|"},
    {"new Enumerator(new ActiveXObject('NorvaTest.PageObserver'))", "-2147352559|The object is not a collection.|"},
    {"new VBArray(c.Numbers(2)).getItem(5)", "-2147352565|VBArray.getItem: 0x8002000B invalid index|"},
    {"new VBArray('text')", "-2147352571|VBArray expects an array.|"},
};
INSTANTIATE_TEST_SUITE_P(Automation, CaughtError, ::testing::ValuesIn(kCaughtCases));

TEST(UncaughtError, AutomationFailureReachesTheHost) {
  const auto result = RunSource(
      "var c = new ActiveXObject('NorvaTest.Calculator');\n"
      "function fail() {\n"
      "  c.Fail('Nothing to do.');\n"
      "}\n"
      "fail();\n");
  // When an automation error is not caught, the run's result and the error number are both the
  // object's HRESULT.
  EXPECT_EQ(result.hr, static_cast<HRESULT>(0x80400046));
  EXPECT_EQ(result.error.number, static_cast<HRESULT>(0x80400046));
  EXPECT_EQ(result.error.file, "test.js");
  EXPECT_EQ(result.error.line, 3);
  EXPECT_EQ(result.error.source, "NorvaTest.Calculator.1");
  EXPECT_EQ(result.error.description, "Nothing to do.");
  EXPECT_NE(result.error.stack.find("fail"), std::string::npos) << result.error.stack;
}

struct ScriptFailureCase {
  const char* source;
  HRESULT number;
  // This is 0 when the thrown value is a string rather than an Error.
  int line;
  const char* sourceName;
  const char* description;
};

void PrintTo(const ScriptFailureCase& c, std::ostream* os) { *os << c.source; }

class UncaughtScriptError : public ::testing::TestWithParam<ScriptFailureCase> {};

TEST_P(UncaughtScriptError, IsDescribedToTheHost) {
  const auto result = RunSource(GetParam().source);
  EXPECT_EQ(result.hr, GetParam().number);
  EXPECT_EQ(result.error.number, GetParam().number);
  EXPECT_EQ(result.error.line, GetParam().line);
  EXPECT_EQ(result.error.source, GetParam().sourceName);
  EXPECT_EQ(result.error.description, GetParam().description);
}

// An Error with no number becomes E_FAIL with source "JavaScript". Setting only e.number keeps
// that number but leaves the source empty. Setting number, description and source overrides all
// three. 0x80004004 is E_ABORT.
constexpr ScriptFailureCase kScriptFailures[] = {
    {"var a = 1;\nthrow new TypeError('bad type');", E_FAIL, 2, "JavaScript", "bad type"},
    {"throw 'plain text';", E_FAIL, 0, "JavaScript", "plain text"},
    {"var e = new Error('custom');\ne.number = 0x800A0005;\nthrow e;", static_cast<HRESULT>(0x800A0005), 1, "",
     "custom"},
    {"var e = new Error('x');\ne.number = 0x80004004; e.description = 'Stopped.'; e.source = 'Mine';\nthrow e;",
     E_ABORT, 1, "Mine", "Stopped."},
};
INSTANTIATE_TEST_SUITE_P(Script, UncaughtScriptError, ::testing::ValuesIn(kScriptFailures));

TEST(UncaughtError, PlainScriptErrorHasTheLineAndStack) {
  const auto result = RunSource("var o = null;\n\no.missing();\n");
  EXPECT_EQ(result.hr, E_FAIL);
  EXPECT_EQ(result.error.line, 3);
  EXPECT_EQ(result.error.source, "JavaScript");
  EXPECT_FALSE(result.error.description.empty());
  EXPECT_NE(result.error.stack.find("test.js:3"), std::string::npos) << result.error.stack;
}

TEST(CompileError, NamesFileLineAndProblem) {
  std::shared_ptr<const norva::script::Program> program;
  norva::script::ScriptError error;
  EXPECT_EQ(norva::script::Compile("var a = 1;\nvar s = 'unterminated;\n", "broken.js", &program, &error), E_FAIL);
  EXPECT_FALSE(program);
  EXPECT_EQ(error.file, "broken.js");
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(error.number, E_FAIL);
  EXPECT_EQ(error.source, "JavaScript");
  EXPECT_EQ(error.description, "unterminated string");
}

TEST(Deadline, StopsTheNextAutomationCall) {
  norva::ComPtr<IDispatch> calculator = scripttest::CreateCalculator();
  const auto prepare = [&](norva::script::Context& context) {
    context.SetGlobalObject("calc", calculator.Get());
    // The deadline is already 1 ms in the past before the script starts.
    context.SetDeadline(std::chrono::steady_clock::now() - std::chrono::milliseconds(1));
  };
  // The plain loop still finishes and reports 0+1+…+999 = 499500, so the deadline does not stop
  // pure JavaScript. Both the method call and the object creation then throw catchable errors with
  // the same number.
  const auto caught = RunSource(
      "var n = 0; for (var i = 0; i < 1000; i++) n += i; report(n);\n"
      "try { calc.Add(1, 2); report('ran'); } catch (e) { report(e.number + ' ' + e.description); }\n"
      "try { new ActiveXObject('NorvaTest.Calculator'); } catch (e) { report(e.number); }\n",
      prepare);
  EXPECT_EQ(caught.hr, S_OK);
  EXPECT_EQ(caught.reports,
            (std::vector<std::string>{"499500", "-2147024638 The script ran past its time limit.", "-2147024638"}));
  // If the deadline error is not caught, the run ends with WAIT_TIMEOUT_HR at the line of the
  // property set.
  const auto uncaught = RunSource("calc.Name = 'x';\n", prepare);
  EXPECT_EQ(uncaught.hr, WAIT_TIMEOUT_HR);
  EXPECT_EQ(uncaught.error.line, 1);

  // With a deadline a minute away, the same call goes through and returns 3.
  const auto inTime = RunSource("report(calc.Add(1, 2));", [&](norva::script::Context& context) {
    context.SetGlobalObject("calc", calculator.Get());
    context.SetDeadline(std::chrono::steady_clock::now() + std::chrono::minutes(1));
  });
  EXPECT_EQ(inTime.hr, S_OK);
  EXPECT_EQ(inTime.reports, std::vector<std::string>{"3"});
}

// 0x80040E99 is 2147749529. As a signed 32-bit value that is 2147749529 − 4294967296 =
// −2147217767, which the script reports below.
constexpr HRESULT kPageEnded = static_cast<HRESULT>(0x80040E99);

duk_ret_t StopScript(duk_context* ctx) { norva::script::ThrowHostStop(ctx, kPageEnded); }

void InstallStop(norva::script::Context& context) {
  // With nargs 0, Duktape hands StopScript no arguments, whatever the script passes.
  duk_push_c_function(context.Raw(), StopScript, 0);
  duk_put_global_string(context.Raw(), "stop");
}

TEST(HostStop, EndsTheRunWithTheHostsNumber) {
  const auto result = RunSource("report('before');\n\nstop();\nreport('after');\n", InstallStop);
  EXPECT_EQ(result.hr, kPageEnded);
  EXPECT_EQ(result.error.number, kPageEnded);
  EXPECT_EQ(result.error.line, 3);
  EXPECT_EQ(result.reports, std::vector<std::string>{"before"});
}

// The catch block runs and sees the host's number, but the run still ends with that number. Every
// later automation call is refused with it too.
TEST(HostStop, CaughtStopStillEndsTheRunAndRefusesLaterCalls) {
  const auto result = RunSource(
      "var c = new ActiveXObject('NorvaTest.Calculator');\n"
      "try { stop(); } catch (e) { report('caught ' + e.number); }\n"
      "try { c.Add(1, 2); report('called'); } catch (e) { report('refused ' + e.number); }\n",
      InstallStop);
  EXPECT_EQ(result.hr, kPageEnded);
  EXPECT_EQ(result.reports, (std::vector<std::string>{"caught -2147217767", "refused -2147217767"}));
}

}  // namespace
