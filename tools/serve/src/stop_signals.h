// SIGINT and SIGTERM as a request to stop: blocked in every thread of the
// process (so no worker is interrupted) and awaited by one watcher thread.
#pragma once

#include <signal.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace norva::serve {

// Blocks the stop signals in the calling thread and in every thread it
// starts later; restores the previous mask at the end of the scope.
class StopSignalBlock {
 public:
  StopSignalBlock();
  ~StopSignalBlock();
  StopSignalBlock(const StopSignalBlock&) = delete;
  StopSignalBlock& operator=(const StopSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

// Waits for a stop signal on a thread of its own; then calls stop again and
// again until Finish says it has taken effect (the server may not have been
// listening yet when the signal came).
class StopSignalWatcher {
 public:
  explicit StopSignalWatcher(std::function<void()> stop);
  ~StopSignalWatcher();
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

  // The server has stopped: ends the watcher.
  void Finish();

 private:
  void Watch();

  std::function<void()> stop_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace norva::serve
