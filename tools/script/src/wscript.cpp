// The WScript object of `norva run`.
#include "automation_error.h"
#include "native_call.h"

#include <norva/script/values.h>
#include <norva/script/wscript.h>

#include <chrono>
#include <string>
#include <thread>

namespace norva::script {
namespace {

using detail::Finish;
using detail::Native;
using detail::Outcome;
using detail::RunBody;

// A hidden-symbol key that script code cannot reach. Each native function object carries its
// WScriptHost pointer under this key, and each StdOut/StdErr function carries its FILE* under the
// stream key, so the functions need no global state.
constexpr const char* kHostKey = DUK_HIDDEN_SYMBOL("norvaWScriptHost");
constexpr const char* kStreamKey = DUK_HIDDEN_SYMBOL("norvaStream");

// A pointer the running native function carries.
void* PointerOfFunction(duk_context* ctx, const char* key) {
  // Reads the property from the function object now running. Both pushed values are popped, so the
  // stack is left as it was found; if the property is missing, duk_get_pointer yields null.
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, key);
  void* pointer = duk_get_pointer(ctx, -1);
  duk_pop_2(ctx);
  return pointer;
}

WScriptHost* HostOf(duk_context* ctx) { return static_cast<WScriptHost*>(PointerOfFunction(ctx, kHostKey)); }

// Leaves the new function on top of the stack so the caller can store it under a name.
void PushFunction(duk_context* ctx, duk_c_function function, duk_idx_t arguments, const char* key, void* pointer) {
  duk_push_c_function(ctx, function, arguments);
  duk_push_pointer(ctx, pointer);
  duk_put_prop_string(ctx, -2, key);
}

void Write(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

// WScript.Echo(values...): the values as strings, joined by spaces.
Outcome WriteEcho(duk_context* ctx) {
  // A pending stop request makes the call throw before anything is written. Echo has already
  // turned every argument into a string, so Echo(1, "a") writes "1 a\n".
  if (detail::PushStopIfRequested(ctx)) return Outcome::kThrow;
  std::string line;
  const duk_idx_t count = duk_get_top(ctx);
  for (duk_idx_t i = 0; i < count; ++i) {
    if (i > 0) line += ' ';
    line += StringToUtf8(ctx, i);
  }
  line += '\n';
  Write(HostOf(ctx)->out, line);
  return Outcome::kUndefined;
}

// Every argument is replaced in place by its string form before the body runs, so WriteEcho only
// ever reads strings.
duk_ret_t Echo(duk_context* ctx) {
  const duk_idx_t count = duk_get_top(ctx);
  for (duk_idx_t i = 0; i < count; ++i) duk_to_string(ctx, i);
  return Finish(ctx, RunBody(ctx, WriteEcho));
}

// StdOut.Write(text) and StdOut.WriteLine(text) (magic 1), the same for
// StdErr.
Outcome WriteText(duk_context* ctx) {
  if (detail::PushStopIfRequested(ctx)) return Outcome::kThrow;
  std::string text = StringToUtf8(ctx, 0);
  // Magic 1 is set only on the WriteLine function built by PushStream, so Write adds no newline.
  if (duk_get_current_magic(ctx) == 1) text += '\n';
  Write(static_cast<std::FILE*>(PointerOfFunction(ctx, kStreamKey)), text);
  return Outcome::kUndefined;
}

duk_ret_t WriteStream(duk_context* ctx) {
  // A missing argument becomes "" so Write() writes nothing instead of "undefined"; any other
  // value goes through duk_to_string, so null writes "null".
  if (duk_is_undefined(ctx, 0)) {
    duk_push_string(ctx, "");
    duk_replace(ctx, 0);
  }
  duk_to_string(ctx, 0);
  return Finish(ctx, RunBody(ctx, WriteText));
}

// WScript.Arguments(i), .Item(i), .item(i)
Outcome ArgumentAt(duk_context* ctx) {
  const WScriptHost* host = HostOf(ctx);
  // Only real numbers are accepted. A string such as "0" is refused with a type mismatch rather
  // than converted.
  if (!duk_is_number(ctx, 0)) {
    detail::PushFailure(ctx, detail::Failure{DISP_E_TYPEMISMATCH, {}, {}}, u"WScript.Arguments");
    return Outcome::kThrow;
  }
  const double index = duk_get_number(ctx, 0);
  // The range test is negated so that NaN also fails it. A fraction inside the range is truncated
  // by the cast: 1.5 with two arguments reads index 1.
  if (!(index >= 0 && index < static_cast<double>(host->arguments.size()))) {
    detail::PushFailure(ctx, detail::Failure{DISP_E_BADINDEX, {}, u"Subscript out of range."}, u"WScript.Arguments");
    return Outcome::kThrow;
  }
  PushUtf8(ctx, host->arguments[static_cast<std::size_t>(index)]);
  return Outcome::kValue;
}

Outcome ArgumentCount(duk_context* ctx) {
  duk_push_uint(ctx, static_cast<duk_uint_t>(HostOf(ctx)->arguments.size()));
  return Outcome::kValue;
}

// WScript.Quit(code): ends the script; the host exits with code.
duk_ret_t Quit(duk_context* ctx) {
  // A missing code gives 0. The flag and code are stored on the host before the stop is thrown, so
  // the host can read them once the script has unwound.
  const int code = duk_is_undefined(ctx, 0) ? 0 : duk_to_int32(ctx, 0);
  WScriptHost* host = HostOf(ctx);
  host->quit = true;
  host->exitCode = code;
  ThrowHostStop(ctx, S_OK);
}

// WScript.Sleep(milliseconds)
Outcome SleepFor(duk_context* ctx) {
  if (detail::PushStopIfRequested(ctx)) return Outcome::kThrow;
  // Sleep has already converted the argument to a number. NaN, zero and negative values skip the
  // wait, and fractions of a millisecond are kept. A stop request is checked only before the wait,
  // not during it.
  const double milliseconds = duk_get_number(ctx, 0);
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
  return Outcome::kUndefined;
}

duk_ret_t Sleep(duk_context* ctx) {
  duk_to_number(ctx, 0);
  return Finish(ctx, RunBody(ctx, SleepFor));
}

void PushStream(duk_context* ctx, std::FILE* stream) {
  duk_push_object(ctx);
  // Both functions carry the same stream pointer; WriteLine differs only by magic 1.
  PushFunction(ctx, WriteStream, 1, kStreamKey, stream);
  duk_put_prop_string(ctx, -2, "Write");
  PushFunction(ctx, WriteStream, 1, kStreamKey, stream);
  duk_set_magic(ctx, -1, 1);
  duk_put_prop_string(ctx, -2, "WriteLine");
}

void PushArguments(duk_context* ctx, WScriptHost* host) {
  // Arguments is itself callable. A function's length is not writable, so it is defined with FORCE
  // rather than put, and it holds the argument count, not the function's arity.
  PushFunction(ctx, Native<ArgumentAt>, 1, kHostKey, host);
  duk_push_string(ctx, "length");
  duk_push_uint(ctx, static_cast<duk_uint_t>(host->arguments.size()));
  duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
  // Item and item are separate function objects, each with its own copy of the host pointer.
  for (const char* name : {"Item", "item"}) {
    PushFunction(ctx, Native<ArgumentAt>, 1, kHostKey, host);
    duk_put_prop_string(ctx, -2, name);
  }
  PushFunction(ctx, Native<ArgumentCount>, 0, kHostKey, host);
  duk_put_prop_string(ctx, -2, "Count");
}

// Runs under duk_safe_call, so an error thrown while building comes back as a return code instead
// of unwinding the caller. It returns no value, and the object ends up as the global WScript.
duk_ret_t Build(duk_context* ctx, void* udata) {
  auto* host = static_cast<WScriptHost*>(udata);
  duk_push_object(ctx);
  PushFunction(ctx, Echo, DUK_VARARGS, kHostKey, host);
  duk_put_prop_string(ctx, -2, "Echo");
  PushFunction(ctx, Quit, 1, kHostKey, host);
  duk_put_prop_string(ctx, -2, "Quit");
  PushFunction(ctx, Sleep, 1, kHostKey, host);
  duk_put_prop_string(ctx, -2, "Sleep");
  PushUtf8(ctx, host->scriptName);
  duk_put_prop_string(ctx, -2, "ScriptName");
  PushUtf8(ctx, host->scriptFullName);
  duk_put_prop_string(ctx, -2, "ScriptFullName");
  PushArguments(ctx, host);
  duk_put_prop_string(ctx, -2, "Arguments");
  PushStream(ctx, host->out);
  duk_put_prop_string(ctx, -2, "StdOut");
  PushStream(ctx, host->err);
  duk_put_prop_string(ctx, -2, "StdErr");
  duk_put_global_string(ctx, "WScript");
  return 0;
}

}  // namespace

// A null host gives E_POINTER, and any failure of the safe call is reported as E_OUTOFMEMORY.
// duk_safe_call with one result always leaves one value on the stack, which the pop removes.
HRESULT InstallWScript(Context& context, WScriptHost* host) {
  if (!host) return E_POINTER;
  duk_context* ctx = context.Raw();
  const HRESULT hr = duk_safe_call(ctx, Build, host, 0, 1) == DUK_EXEC_SUCCESS ? S_OK : E_OUTOFMEMORY;
  duk_pop(ctx);
  return hr;
}

}  // namespace norva::script
