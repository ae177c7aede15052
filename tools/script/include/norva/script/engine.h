// The JavaScript engine of the script and page hosts: Duktape (ES5.1) with a
// bridge to automation objects. Scripts create objects with
// `new ActiveXObject("PROGID")`, call them through IDispatch, walk their
// collections with `new Enumerator(c)` and read arrays of VARIANT through
// `new VBArray(a).toArray()`, as page scripts always have.
#pragma once

#include <norva/interfaces.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

struct duk_hthread;
using duk_context = duk_hthread;

namespace norva::script {

// What an uncaught error tells the host.
struct ScriptError {
  std::string file;         // the script's file name as given to Compile
  int line = 0;             // 1-based line in that file, 0 when unknown
  HRESULT number = E_FAIL;  // the HRESULT of a failed automation call, else E_FAIL
  std::string source;       // the error info's source, or "JavaScript" for a script error
  std::string description;  // the error info's description, or the script error's message
  std::string stack;        // the script's stack trace, when there is one
};

// A compiled script: bytecode that any context on any thread can run.
class Program {
 public:
  Program(std::string fileName, std::string bytecode);
  const std::string& FileName() const { return fileName_; }
  const std::string& Bytecode() const { return bytecode_; }

 private:
  std::string fileName_;
  std::string bytecode_;
};

// Compiles program text (UTF-8) once; a syntax error fills *error and
// returns E_FAIL.
HRESULT Compile(std::string_view source, std::string_view fileName, std::shared_ptr<const Program>* program,
                ScriptError* error);

// One Duktape heap with the bridge installed. A context is used by one
// thread at a time; contexts on different threads run in parallel.
class Context {
 public:
  static HRESULT Create(std::unique_ptr<Context>* context);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Makes an automation object a global of every later Run (null removes it).
  HRESULT SetGlobalObject(std::string_view name, IDispatch* object);

  // Runs a program in a fresh global environment: the globals an earlier run
  // made are gone, the objects set with SetGlobalObject are there. The
  // environment stays until the next Run, for CallFunctionIfDefined. An
  // uncaught error fills *error and returns its number (E_FAIL for a plain
  // script error). E_UNEXPECTED from a native function of a running script.
  HRESULT Run(const Program& program, ScriptError* error);

  // Calls a global function the last Run defined; S_FALSE when there is none.
  // Errors as for Run.
  HRESULT CallFunctionIfDefined(std::string_view name, ScriptError* error);

  // Drops the last Run's environment now instead of at the next Run, and
  // collects it, so the automation objects it held are released.
  void ReleaseEnvironment();

  // Stops the running script with an error at the next call it makes into an
  // automation object once the deadline has passed: number 0x80070102, "The
  // script ran past its time limit." A script that makes no such call runs
  // on. The deadline holds for every later Run until it is set again.
  void SetDeadline(std::chrono::steady_clock::time_point deadline);

  // The Duktape context, for hosts that add native objects of their own: a
  // property a host puts on the global object of this context is copied into
  // the global environment of every later Run. A native function may end the
  // script with ThrowHostStop. Duktape reports errors with longjmp, so a
  // native function must not hold C++ objects with destructors across a
  // Duktape call that can throw (see norva/script/values.h).
  duk_context* Raw();

 private:
  Context();
  struct State;
  std::unique_ptr<State> state_;
};

// Throws, from a native function, an error that stops the script and that
// the host recognises by its number (for WScript.Quit or Response.End): Run
// (or CallFunctionIfDefined) returns that number, which may be a success
// code, and fills *error with the file and line of the stop. A script's
// try/catch can catch the stop, but the run still ends with that number and
// every later call into an automation object throws the stop again.
[[noreturn]] void ThrowHostStop(duk_context* ctx, HRESULT number);

}  // namespace norva::script
