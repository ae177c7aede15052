// The engine: start, the worker loop, connection creation and the registry.
#include "completion_port_engine.h"

#include "imap_connection.h"

#include <norva/clock.h>

#include <new>
#include <system_error>

namespace norva::imap {
namespace {

// Counts start attempts in the process; only the first one starts.
std::atomic<LONG> startCounter{0};

// With 4 processors, Start creates 32 workers.
constexpr unsigned kWorkersPerProcessor = 8;

}  // namespace

CompletionPortEngine::~CompletionPortEngine() {
  // Each worker returns on the first stop key it takes, so one post per worker ends them all.
  for (std::size_t i = 0; i < workers_.size(); ++i) port_.Post(0, kStopKey, nullptr);
  for (auto& worker : workers_) worker.join();
  started_ = false;
  // The port is closed only after every worker has been joined, so no worker is still waiting on
  // it.
  port_.Close();
}

CompletionPortEngine& CompletionPortEngine::Instance() {
  // A function-local static, so the destructor stops the workers when the process exits.
  static CompletionPortEngine engine;
  return engine;
}

bool CompletionPortEngine::StartAttempted() { return startCounter.load() > 0; }

HRESULT CompletionPortEngine::Start() {
  // fetch_add returns the previous value, so only the caller that saw 0 goes on. Later callers
  // undo their increment; a first start that fails still leaves the counter at 1, so no later call
  // retries.
  if (startCounter.fetch_add(1) + 1 != 1) {
    startCounter.fetch_sub(1);
    return E_FAIL;
  }
  const unsigned workerCount = kWorkersPerProcessor * ProcessorCount();
  const DWORD error = port_.Open();
  if (error) return HRESULT_FROM_WIN32(error);
  try {
    workers_.reserve(workerCount);
  } catch (const std::bad_alloc&) {
    port_.Close();
    return E_OUTOFMEMORY;
  }
  for (unsigned i = 0; i < workerCount; ++i) {
    try {
      workers_.emplace_back([this] { RunWorker(); });
    } catch (const std::system_error&) {
      // When some workers are already running, the port stays open and started_ stays false, so
      // Serves reports false.
      if (workers_.empty()) port_.Close();
      return E_OUTOFMEMORY;
    }
  }
  started_ = true;
  return S_OK;
}

void CompletionPortEngine::RunWorker() {
  for (;;) {
    Completion completion;
    const bool succeeded = port_.Dequeue(INFINITE, &completion);
    // The stop key is checked before the result, because it arrives as a successful completion.
    if (completion.key == kStopKey) return;
    // A failed dequeue with no overlapped and ERROR_INVALID_HANDLE means the port is gone, so the
    // worker ends.
    if (!succeeded && !completion.overlapped && completion.error == ERROR_INVALID_HANDLE) return;
    // Key 0 names no connection.
    if (completion.key == 0) continue;
    // The key is the connection's address, and it is used only after the registry confirms it.
    // Completions for unregistered connections are dropped.
    ConnectionObject* connection = BeginCompletion(completion.key);
    if (!connection) continue;
    // A failure that carries an overlapped still reaches OnCompletion with its error, unless that
    // error is ERROR_NETNAME_DELETED. EndCompletion always follows, to balance BeginCompletion.
    if (succeeded || (completion.overlapped && completion.error != ERROR_NETNAME_DELETED)) {
      connection->OnCompletion(completion.overlapped, completion.bytes, succeeded, completion.error);
    }
    connection->EndCompletion(completion.overlapped);
  }
}

ConnectionObject* CompletionPortEngine::BeginCompletion(ULONG_PTR key) {
  auto* connection = reinterpret_cast<ConnectionObject*>(key);
  std::lock_guard lock(registryLock_);
  if (registry_.find(connection) == registry_.end()) return nullptr;
  // The count is raised while registryLock_ is held, so no Register or Unregister can come between
  // the lookup and the raise.
  connection->BeginCompletion();
  return connection;
}

HRESULT CompletionPortEngine::CreateConnection(const char* host, DWORD port,
                                               std::unique_ptr<CPop3ConnectionObject>* connection) {
  if (!host || port == 0 || !connection) return E_INVALIDARG;
  std::unique_ptr<CPop3ConnectionObject> made;
  try {
    made = std::make_unique<CPop3ConnectionObject>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  HRESULT hr = made->SetHost(host, port);
  // On any failure the new connection is destroyed, is never registered, and *connection stays
  // untouched.
  if (FAILED(hr)) return hr;
  made->AttachTo(this);
  hr = made->Connect();
  if (FAILED(hr)) return hr;
  // The connection is registered only after Connect succeeds, so completions that arrive earlier
  // are dropped by BeginCompletion.
  Register(made.get());
  *connection = std::move(made);
  return S_OK;
}

void CompletionPortEngine::Register(ConnectionObject* connection) {
  std::lock_guard lock(registryLock_);
  registry_.insert(connection);
}

void CompletionPortEngine::Unregister(ConnectionObject* connection) {
  std::lock_guard lock(registryLock_);
  registry_.erase(connection);
}

bool CompletionPortEngine::Serves(const ConnectionObject* connection) {
  // Until a successful Start, every connection is reported as unserved, without taking the lock.
  if (!started_) return false;
  std::lock_guard lock(registryLock_);
  return registry_.count(connection) != 0;
}

std::size_t CompletionPortEngine::ConnectionCount() {
  std::lock_guard lock(registryLock_);
  return registry_.size();
}

}  // namespace norva::imap
