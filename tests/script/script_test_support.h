// Shared set-up of the script tests: running JavaScript in a context with a
// `report(value)` global that collects String(value), and the test
// module's objects, registered in the private registry of the test process.
#pragma once

#include <norva/com_ptr.h>
#include <norva/script/engine.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace scripttest {

struct RunResult {
  HRESULT hr = E_FAIL;
  norva::script::ScriptError error;
  std::vector<std::string> reports;
};

// Adds report() to the context; the vector must outlive its runs.
void InstallReport(norva::script::Context& context, std::vector<std::string>* reports);

// Compiles and runs source ("test.js") once in a new context; prepare may
// set the context up first.
RunResult RunSource(std::string_view source, const std::function<void(norva::script::Context&)>& prepare = nullptr);

// Compiles source, failing the test on a syntax error.
std::shared_ptr<const norva::script::Program> CompileOrFail(std::string_view source,
                                                            std::string_view fileName = "test.js");

// A new NorvaTest.Calculator.
norva::ComPtr<IDispatch> CreateCalculator();

// The test module's DllCanUnloadNow: S_OK when none of its objects lives.
HRESULT ModuleCanUnloadNow();

}  // namespace scripttest
