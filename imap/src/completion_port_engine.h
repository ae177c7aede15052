// The process's connection engine: one completion port, a pool of worker
// threads that take its completions, and the registry of live connections
// that completions are handed to.
#pragma once

#include "connection_object.h"

#include <norva/completion_port.h>

#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace norva::imap {

class CPop3ConnectionObject;

class CompletionPortEngine {
 public:
  // The completion key that ends a worker.
  static constexpr ULONG_PTR kStopKey = 0xBABEFACE;

  CompletionPortEngine() = default;
  CompletionPortEngine(const CompletionPortEngine&) = delete;
  CompletionPortEngine& operator=(const CompletionPortEngine&) = delete;
  // Ends the workers (one stop key each) and waits for them.
  ~CompletionPortEngine();

  // The engine of this process.
  static CompletionPortEngine& Instance();
  // Whether a start has been attempted in this process, successful or not.
  static bool StartAttempted();

  // Opens the port and starts 8 workers per processor. Only the first call in
  // the process does anything; every later one gives E_FAIL. A worker that
  // cannot be created gives E_OUTOFMEMORY, leaving those already running.
  HRESULT Start();

  // Makes a session connection to host:port, connects it and registers it.
  // A null host or out-pointer, or a port of 0, gives E_INVALIDARG.
  HRESULT CreateConnection(const char* host, DWORD port, std::unique_ptr<CPop3ConnectionObject>* connection);

  // Adds a connection to, or removes it from, the registry; completions reach
  // only registered connections.
  void Register(ConnectionObject* connection);
  void Unregister(ConnectionObject* connection);
  std::size_t ConnectionCount();
  // Whether completions for the connection reach it: workers are running and
  // it is registered.
  bool Serves(const ConnectionObject* connection);

  int WorkerCount() const { return static_cast<int>(workers_.size()); }
  CompletionPort& Port() { return port_; }

 private:
  void RunWorker();
  // The registered connection a completion key names, with its in-flight
  // count raised; null when it is not registered.
  ConnectionObject* BeginCompletion(ULONG_PTR key);

  CompletionPort port_;
  std::vector<std::thread> workers_;
  std::atomic<bool> started_{false};
  std::mutex registryLock_;
  std::set<const ConnectionObject*> registry_;
};

}  // namespace norva::imap
