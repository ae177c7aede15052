// A Duktape heap with the bridge: one fresh global environment per run.
#include "automation_error.h"
#include "bridge.h"
#include "dispatch_proxy.h"
#include "heap.h"
#include "heap_state.h"
#include "script_error.h"

#include <norva/com_ptr.h>
#include <norva/script/engine.h>
#include <norva/script/values.h>

#include <cstring>
#include <utility>
#include <vector>

namespace norva::script {
namespace {

// In the heap stash: the names the global object of the heap's own thread
// had before any host added to it, the host's additions as of the latest
// run, and the environment (a thread) of the latest run.
constexpr const char* kBuiltinNamesKey = DUK_HIDDEN_SYMBOL("norvaBuiltinNames");
constexpr const char* kHostGlobalsKey = DUK_HIDDEN_SYMBOL("norvaHostGlobals");
constexpr const char* kEnvironmentKey = DUK_HIDDEN_SYMBOL("norvaEnvironment");

constexpr duk_uint_t kOwnNames = DUK_ENUM_OWN_PROPERTIES_ONLY | DUK_ENUM_INCLUDE_NONENUMERABLE;

}  // namespace

struct Context::State {
  detail::HeapState heap;
  std::vector<std::pair<std::string, ComPtr<IDispatch>>> globals;
  std::string lastFileName;
  duk_context* environment = nullptr;
  bool running = false;  // a run or call is on its way (a native function may not start another)
  // Declared last so that it goes first: the finalizers that run while the
  // heap is destroyed still find the state above.
  detail::HeapPtr ctx;
};

namespace {

duk_ret_t InitializeHeap(duk_context* ctx, void* udata) {
  detail::AttachHeapState(ctx, static_cast<detail::HeapState*>(udata));
  detail::InstallBridgeHeap(ctx);
  detail::InstallBridgeGlobals(ctx);
  duk_push_heap_stash(ctx);
  duk_push_bare_object(ctx);
  duk_push_global_object(ctx);
  duk_enum(ctx, -1, kOwnNames);
  while (duk_next(ctx, -1, 0)) {
    duk_push_true(ctx);
    duk_put_prop(ctx, -5);
  }
  duk_pop_2(ctx);
  duk_put_prop_string(ctx, -2, kBuiltinNamesKey);
  return 0;
}

// On the heap's own thread: collects what the host added to its global
// object and starts a thread with a new global environment, kept in the
// heap stash.
duk_ret_t CreateEnvironment(duk_context* ctx, void*) {
  duk_push_heap_stash(ctx);
  const duk_idx_t stash = duk_get_top_index(ctx);
  duk_push_bare_object(ctx);
  const duk_idx_t hostGlobals = duk_get_top_index(ctx);
  duk_get_prop_string(ctx, stash, kBuiltinNamesKey);
  const duk_idx_t builtinNames = duk_get_top_index(ctx);
  duk_push_global_object(ctx);
  duk_enum(ctx, -1, kOwnNames);
  while (duk_next(ctx, -1, 1)) {
    duk_dup(ctx, -2);
    if (duk_has_prop(ctx, builtinNames)) {
      duk_pop_2(ctx);
    } else {
      duk_put_prop(ctx, hostGlobals);
    }
  }
  duk_pop_3(ctx);
  duk_put_prop_string(ctx, stash, kHostGlobalsKey);
  duk_push_thread_new_globalenv(ctx);
  duk_dup_top(ctx);
  duk_put_prop_string(ctx, stash, kEnvironmentKey);
  return 1;
}

// On the new environment's thread: the bridge, the host's native globals
// and its automation objects.
duk_ret_t InstallEnvironment(duk_context* ctx, void* udata) {
  const auto& globals = *static_cast<const std::vector<std::pair<std::string, ComPtr<IDispatch>>>*>(udata);
  detail::InstallBridgeGlobals(ctx);
  duk_push_global_object(ctx);
  const duk_idx_t global = duk_get_top_index(ctx);
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kHostGlobalsKey);
  duk_enum(ctx, -1, kOwnNames);
  while (duk_next(ctx, -1, 1)) duk_put_prop(ctx, global);
  duk_pop_3(ctx);
  for (const auto& [name, object] : globals) {
    PushUtf8(ctx, name);
    detail::PushDispatchProxy(ctx, object.Get());
    duk_put_prop(ctx, global);
  }
  return 0;
}

duk_ret_t LoadAndRun(duk_context* ctx, void* udata) {
  const std::string& bytecode = static_cast<const Program*>(udata)->Bytecode();
  void* buffer = duk_push_fixed_buffer(ctx, bytecode.size());
  std::memcpy(buffer, bytecode.data(), bytecode.size());
  duk_load_function(ctx);
  duk_push_global_object(ctx);
  duk_call_method(ctx, 0);
  return 1;
}

struct GlobalCall {
  std::string_view name;
  bool found = false;
};

duk_ret_t CallGlobal(duk_context* ctx, void* udata) {
  auto* call = static_cast<GlobalCall*>(udata);
  duk_push_global_object(ctx);
  PushUtf8(ctx, call->name);
  duk_get_prop(ctx, -2);
  call->found = duk_is_callable(ctx, -1);
  if (!call->found) return 0;
  duk_swap_top(ctx, -2);
  duk_call_method(ctx, 0);
  return 1;
}

}  // namespace

Context::Context() : state_(std::make_unique<State>()) {}

Context::~Context() = default;

HRESULT Context::Create(std::unique_ptr<Context>* context) {
  if (!context) return E_POINTER;
  std::unique_ptr<Context> created(new Context());
  State& state = *created->state_;
  state.ctx = detail::CreateHeap();
  if (!state.ctx) return E_OUTOFMEMORY;
  if (duk_safe_call(state.ctx.get(), InitializeHeap, &state.heap, 0, 1) != DUK_EXEC_SUCCESS) return E_OUTOFMEMORY;
  duk_pop(state.ctx.get());
  *context = std::move(created);
  return S_OK;
}

HRESULT Context::SetGlobalObject(std::string_view name, IDispatch* object) {
  if (name.empty()) return E_INVALIDARG;
  auto& globals = state_->globals;
  std::erase_if(globals, [&](const auto& entry) { return entry.first == name; });
  if (object) globals.emplace_back(std::string(name), ComPtr<IDispatch>(object));
  return S_OK;
}

namespace {

// A stopped script ends with the number the host gave, whatever it did
// after the stop.
HRESULT EndOfRun(detail::HeapState& heap, HRESULT hr, std::string_view fileName, ScriptError* error) {
  if (!heap.stopRequested) return hr;
  if (error) {
    if (SUCCEEDED(hr)) *error = ScriptError{std::string(fileName), 0, heap.stopNumber, {}, {}, {}};
    error->number = heap.stopNumber;
    error->source.clear();
    error->description.clear();
  }
  return heap.stopNumber;
}

HRESULT Failed(duk_context* ctx, std::string_view fileName, ScriptError* error) {
  ScriptError result;
  detail::TakeScriptError(ctx, fileName, &result);
  if (!FAILED(result.number)) result.number = E_FAIL;
  const HRESULT hr = result.number;
  if (error) *error = std::move(result);
  return hr;
}

}  // namespace

namespace {

// Marks the context busy for the length of a run or call.
class RunningScope {
 public:
  explicit RunningScope(bool* running) : running_(running) { *running_ = true; }
  ~RunningScope() { *running_ = false; }
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;

 private:
  bool* running_;
};

}  // namespace

HRESULT Context::Run(const Program& program, ScriptError* error) {
  State& state = *state_;
  if (state.running) return E_UNEXPECTED;
  ReleaseEnvironment();
  const RunningScope scope(&state.running);
  state.heap.stopRequested = false;
  state.lastFileName = program.FileName();
  duk_context* main = state.ctx.get();
  if (duk_safe_call(main, CreateEnvironment, nullptr, 0, 1) != DUK_EXEC_SUCCESS) {
    return Failed(main, program.FileName(), error);
  }
  state.environment = duk_get_context(main, -1);
  duk_pop(main);
  duk_context* environment = state.environment;
  if (duk_safe_call(environment, InstallEnvironment, &state.globals, 0, 1) != DUK_EXEC_SUCCESS) {
    return Failed(environment, program.FileName(), error);
  }
  duk_pop(environment);
  HRESULT hr = S_OK;
  if (duk_safe_call(environment, LoadAndRun, const_cast<Program*>(&program), 0, 1) != DUK_EXEC_SUCCESS) {
    hr = Failed(environment, program.FileName(), error);
  } else {
    duk_pop(environment);
  }
  return EndOfRun(state.heap, hr, program.FileName(), error);
}

HRESULT Context::CallFunctionIfDefined(std::string_view name, ScriptError* error) {
  State& state = *state_;
  if (state.running) return E_UNEXPECTED;
  if (!state.environment) return S_FALSE;
  const RunningScope scope(&state.running);
  state.heap.stopRequested = false;
  GlobalCall call{name};
  HRESULT hr = S_OK;
  if (duk_safe_call(state.environment, CallGlobal, &call, 0, 1) != DUK_EXEC_SUCCESS) {
    hr = Failed(state.environment, state.lastFileName, error);
  } else {
    duk_pop(state.environment);
    if (!call.found) hr = S_FALSE;
  }
  return EndOfRun(state.heap, hr, state.lastFileName, error);
}

void Context::ReleaseEnvironment() {
  State& state = *state_;
  if (!state.environment || state.running) return;
  duk_context* main = state.ctx.get();
  duk_push_heap_stash(main);
  duk_del_prop_string(main, -1, kEnvironmentKey);
  duk_pop(main);
  state.environment = nullptr;
  // The second pass frees what the finalizers of the first one released.
  duk_gc(main, 0);
  duk_gc(main, 0);
}

void Context::SetDeadline(std::chrono::steady_clock::time_point deadline) { state_->heap.deadline = deadline; }

duk_context* Context::Raw() { return state_->ctx.get(); }

void ThrowHostStop(duk_context* ctx, HRESULT number) {
  if (detail::HeapState* state = detail::HeapStateOf(ctx)) {
    state->stopRequested = true;
    state->stopNumber = number;
  }
  detail::PushHostStop(ctx, number);
  duk_throw_raw(ctx);
  // duk_throw_raw never returns, though its declaration does not say so.
  __builtin_unreachable();
}

}  // namespace norva::script
