// Contexts: a fresh global environment per run, host globals, functions
// called after the run, reference counts, compiled programs shared across
// contexts and threads.
#include "script_test_support.h"

#include <norva/script/engine.h>

#include <duktape.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

using norva::script::Context;
using scripttest::CompileOrFail;
using scripttest::InstallReport;

// Creates a context whose report() appends to the given vector; the vector must outlive the
// context.
std::unique_ptr<Context> NewContext(std::vector<std::string>* reports) {
  std::unique_ptr<Context> context;
  EXPECT_EQ(Context::Create(&context), S_OK);
  InstallReport(*context, reports);
  return context;
}

// Compiles source on each call; when no error pointer is given, errors go to a local that is
// thrown away. A compile failure has already failed the test inside CompileOrFail, and E_FAIL is
// returned here.
HRESULT RunIn(Context& context, std::string_view source, norva::script::ScriptError* error = nullptr) {
  auto program = CompileOrFail(source);
  norva::script::ScriptError ignored;
  return program ? context.Run(*program, error ? error : &ignored) : E_FAIL;
}

// The first run nulls the bridge constructors and Date and pollutes Object.prototype. The second
// run must see none of this, and MakeDate must still return a real Date.
TEST(ContextRuns, EachRunStartsWithFreshGlobalsAndTheBridge) {
  std::vector<std::string> reports;
  auto context = NewContext(&reports);
  ASSERT_EQ(RunIn(*context,
                  "var leftover = 1; ActiveXObject = null; VBArray = null; Enumerator = null;"
                  "Date = null; Object.prototype.polluted = true;"),
            S_OK);
  ASSERT_EQ(RunIn(*context,
                  "report(typeof leftover); report(typeof ActiveXObject + typeof VBArray + typeof Enumerator);"
                  "report(typeof Object.prototype.polluted);"
                  "report(new ActiveXObject('NorvaTest.Calculator').MakeDate(2000, 1, 2).getDate());"),
            S_OK);
  EXPECT_EQ(reports, (std::vector<std::string>{"undefined", "functionfunctionfunction", "undefined", "2"}));
}

// Within one run, a script-replaced Date or getTime must not affect dates the bridge makes, and a
// Uint8Array must still arrive as VT_ARRAY|VT_UI1 (8209).
TEST(ContextRuns, ReplacedBuiltInsDoNotChangeTheBridge) {
  std::vector<std::string> reports;
  auto context = NewContext(&reports);
  ASSERT_EQ(RunIn(*context,
                  "var c = new ActiveXObject('NorvaTest.Calculator');"
                  "Date = function () { return 'fake'; }; Date.prototype.getTime = function () { return 0; };"
                  "report(c.MakeDate(2000, 1, 2).getDate());"
                  "report(c.Describe(new Uint8Array(1)));"),
            S_OK);
  EXPECT_EQ(reports, (std::vector<std::string>{"2", "vt=8209 alone"}));
}

// A host global survives across runs, and so does state kept inside the object ("kept"), since
// every run sees the same calculator. Setting it to nullptr removes the global.
TEST(ContextRuns, GlobalObjectsAreSetForLaterRuns) {
  std::vector<std::string> reports;
  auto context = NewContext(&reports);
  norva::ComPtr<IDispatch> calculator = scripttest::CreateCalculator();
  ASSERT_EQ(context->SetGlobalObject("calc", calculator.Get()), S_OK);
  ASSERT_EQ(RunIn(*context, "report(calc.Add(20, 22)); calc.Name = 'kept';"), S_OK);
  ASSERT_EQ(RunIn(*context, "report(calc.Name);"), S_OK);
  ASSERT_EQ(context->SetGlobalObject("calc", nullptr), S_OK);
  ASSERT_EQ(RunIn(*context, "report(typeof calc);"), S_OK);
  EXPECT_EQ(reports, (std::vector<std::string>{"42", "kept", "undefined"}));
  EXPECT_EQ(context->SetGlobalObject("", calculator.Get()), E_INVALIDARG);
}

// CallFunctionIfDefined returns S_FALSE before any run, for a name that is missing, and for a
// global that is not a function ("count"). It returns E_FAIL and fills error when the function
// throws.
TEST(ContextRuns, CallsFunctionsTheLastRunDefined) {
  std::vector<std::string> reports;
  auto context = NewContext(&reports);
  norva::script::ScriptError error;
  EXPECT_EQ(context->CallFunctionIfDefined("OnEnd", &error), S_FALSE) << "no run yet";
  ASSERT_EQ(RunIn(*context,
                  "var count = 0; function OnEnd() { count++; report('ended ' + count); }\n"
                  "function Broken() {\n  throw new Error('broken');\n}\n"),
            S_OK);
  EXPECT_EQ(context->CallFunctionIfDefined("OnEnd", &error), S_OK);
  EXPECT_EQ(context->CallFunctionIfDefined("OnEnd", &error), S_OK);
  EXPECT_EQ(context->CallFunctionIfDefined("Missing", &error), S_FALSE);
  EXPECT_EQ(context->CallFunctionIfDefined("count", &error), S_FALSE);
  EXPECT_EQ(context->CallFunctionIfDefined("Broken", &error), E_FAIL);
  EXPECT_EQ(error.description, "broken");
  EXPECT_EQ(error.line, 3);
  EXPECT_EQ(error.file, "test.js");
  EXPECT_EQ(reports, (std::vector<std::string>{"ended 1", "ended 2"}));
  context->ReleaseEnvironment();
  EXPECT_EQ(context->CallFunctionIfDefined("OnEnd", &error), S_FALSE);
}

// What a page needs survives compiling to bytecode and loading it again.
TEST(ContextRuns, ProgramsKeepClosuresTryCatchAndRegExps) {
  auto program = CompileOrFail(R"js(
    function counter() { var n = 0; return function () { return ++n; }; }
    var next = counter(); next(); report(next());
    function risky(x) { try { if (x) throw new Error('no'); return 'ok'; } catch (e) { return e.message; } finally { report('finally'); } }
    report(risky(false) + ' ' + risky(true));
    var re = /(\d+)-(\d+)/g, m = re.exec('a 12-34 b'); report(m[1] + m[2] + ' ' + re.lastIndex);
    report('x-y-z'.replace(/-/g, '+'));
    var o = { get twice() { return 2 * this.v; }, v: 21 }; report(o.twice);
    outer: for (var i = 0; i < 3; i++) { switch (i) { case 1: break outer; default: report('i' + i); } }
    report(JSON.stringify({ list: [1, 'two'] }));
    report((function () { return arguments.length; })(1, 2, 3));
    report(new Function('a', 'return a * 2')(4));
    report(eval('1 + 2'));
  )js");
  // One compiled program is run in two fresh contexts, and both must give the same output.
  ASSERT_TRUE(program);
  const std::vector<std::string> expected{
      "2", "finally", "finally", "ok no", "1234 7", "x+y+z", "42", "i0", "{\"list\":[1,\"two\"]}", "3", "8", "3"};
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> reports;
    auto context = NewContext(&reports);
    norva::script::ScriptError error;
    ASSERT_EQ(context->Run(*program, &error), S_OK) << error.description;
    EXPECT_EQ(reports, expected);
  }
}

TEST(ContextLifetime, ObjectsAreReleasedWhenDroppedCollectedOrDestroyed) {
  // ModuleCanUnloadNow is module-wide, so an object leaked by an earlier test would make every
  // check below meaningless.
  ASSERT_EQ(scripttest::ModuleCanUnloadNow(), S_OK) << "an earlier test left an object alive";
  std::vector<std::string> reports;
  auto context = NewContext(&reports);
  ASSERT_EQ(RunIn(*context,
                  "var c = new ActiveXObject('NorvaTest.Calculator'); c.Add(1, 2);"
                  "var e = new Enumerator(c.Words); var add = c.Add; var w = c.Words;"
                  "c = null; e = null; add = null; w = null;"),
            S_OK);
  // Checked right after the run with no extra step, so each reference (object, enumerator, bound
  // method, collection) is released once the script drops it.
  EXPECT_EQ(scripttest::ModuleCanUnloadNow(), S_OK) << "objects the script dropped are released";

  ASSERT_EQ(RunIn(*context,
                  "var kept = new ActiveXObject('NorvaTest.Calculator'); var items = new Enumerator(kept.Words);"
                  "var cycle = { c: kept }; cycle.self = cycle;"),
            S_OK);
  EXPECT_EQ(scripttest::ModuleCanUnloadNow(), S_FALSE);
  context->ReleaseEnvironment();
  EXPECT_EQ(scripttest::ModuleCanUnloadNow(), S_OK);

  ASSERT_EQ(RunIn(*context, "var kept = new ActiveXObject('NorvaTest.Calculator'); var add = kept.Add;"), S_OK);
  EXPECT_EQ(scripttest::ModuleCanUnloadNow(), S_FALSE);
  // Destroying the context without ReleaseEnvironment must release what its globals still held.
  context.reset();
  EXPECT_EQ(scripttest::ModuleCanUnloadNow(), S_OK);
}

TEST(ContextThreads, ContextsOnSeveralThreadsRunAtOnce) {
  // Each run sums 0..299 (299·300/2 = 44850) and enumerates the words. Concat(c, '!') uses c's
  // default member, Name, which gives "thread N!". Reverse([seed, 0])[1] gives back seed.
  auto program = CompileOrFail(
      "var c = new ActiveXObject('NorvaTest.Calculator'), total = 0;\n"
      "for (var i = 0; i < 300; i++) total = c.Add(total, i);\n"
      "var words = [];\n"
      "for (var e = new Enumerator(c.Words); !e.atEnd(); e.moveNext()) words.push(e.item());\n"
      "c.Name = 'thread ' + seed;\n"
      "report(total + ' ' + words.join(',') + ' ' + c.Concat(c, '!') + ' ' + c.Reverse(new Uint8Array([seed, "
      "0]))[1]);\n");
  ASSERT_TRUE(program);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  std::vector<std::vector<std::string>> reports(kThreads);
  std::vector<std::thread> threads;
  // Four threads, each with its own context, run the one shared program twenty times. A thread
  // that fails to create a context returns early, and the size assertion below catches it.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::unique_ptr<Context> context;
      if (FAILED(Context::Create(&context))) return;
      InstallReport(*context, &reports[t]);
      // A host global, copied into every run.
      duk_push_int(context->Raw(), t + 1);
      duk_put_global_string(context->Raw(), "seed");
      for (int round = 0; round < kRounds; ++round) {
        norva::script::ScriptError error;
        if (FAILED(context->Run(*program, &error))) reports[t].push_back("failed: " + error.description);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(reports[t].size(), static_cast<std::size_t>(kRounds)) << "thread " << t;
    for (const std::string& report : reports[t]) {
      EXPECT_EQ(report, "44850 alpha,beta,gamma thread " + std::to_string(t + 1) + "! " + std::to_string(t + 1));
    }
  }
  // Runs after every context is destroyed; no object from any thread may remain.
  EXPECT_EQ(scripttest::ModuleCanUnloadNow(), S_OK);
}

}  // namespace
