/*
 * Helpers shared by the script tests. report() converts its argument to a string and appends it to
 * a host vector; the vector's pointer is kept on the function object under a hidden key, so each
 * context writes to its own vector. RunSource compiles the source, creates a context, installs
 * report, calls prepare, then runs. Its result keeps hr at E_FAIL when compiling or creating the
 * context fails. CreateCalculator and ModuleCanUnloadNow reach the test module's objects and its
 * unload check.
 */
#include "script_test_support.h"

#include <norva/activation.h>
#include <norva/script/values.h>

#include <duktape.h>
#include <gtest/gtest.h>

namespace scripttest {
namespace {

// A Duktape hidden symbol, so scripts cannot reach or overwrite the stored pointer.
constexpr const char* kReportsKey = DUK_HIDDEN_SYMBOL("testReports");

// report(value): String(value), converted in this frame (it may throw),
// then recorded.
duk_ret_t Report(duk_context* ctx) {
  // Converts in place at index 0, so the read at the end takes the converted value.
  duk_to_string(ctx, 0);
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, kReportsKey);
  auto* reports = static_cast<std::vector<std::string>*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  reports->push_back(norva::script::StringToUtf8(ctx, 0));
  return 0;
}

}  // namespace

void InstallReport(norva::script::Context& context, std::vector<std::string>* reports) {
  duk_context* ctx = context.Raw();
  // Declared with one argument: extra arguments are dropped and a missing one reads as undefined.
  duk_push_c_function(ctx, Report, 1);
  duk_push_pointer(ctx, reports);
  duk_put_prop_string(ctx, -2, kReportsKey);
  duk_put_global_string(ctx, "report");
}

std::shared_ptr<const norva::script::Program> CompileOrFail(std::string_view source, std::string_view fileName) {
  std::shared_ptr<const norva::script::Program> program;
  norva::script::ScriptError error;
  EXPECT_EQ(norva::script::Compile(source, fileName, &program, &error), S_OK)
      << error.file << "(" << error.line << "): " << error.description;
  return program;
}

RunResult RunSource(std::string_view source, const std::function<void(norva::script::Context&)>& prepare) {
  RunResult result;
  auto program = CompileOrFail(source);
  if (!program) return result;
  std::unique_ptr<norva::script::Context> context;
  EXPECT_EQ(norva::script::Context::Create(&context), S_OK);
  if (!context) return result;
  InstallReport(*context, &result.reports);
  // prepare runs before Run, so globals it sets are visible to the program.
  if (prepare) prepare(*context);
  result.hr = context->Run(*program, &result.error);
  return result;
}

norva::ComPtr<IDispatch> CreateCalculator() {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"NorvaTest.Calculator", &clsid), S_OK);
  norva::ComPtr<IDispatch> object;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, object.OutVoid()), S_OK);
  return object;
}

HRESULT ModuleCanUnloadNow() {
  void* address = nullptr;
  EXPECT_EQ(norva::LoadModuleEntry(NORVA_TESTMODULE_PATH, "DllCanUnloadNow", &address), S_OK);
  // E_FAIL stands for "entry not found", kept apart from the module's own S_OK/S_FALSE answers.
  return address ? reinterpret_cast<DllCanUnloadNowFn>(address)() : E_FAIL;
}

}  // namespace scripttest
