// Stopping on SIGINT and SIGTERM.
#include "stop_signals.h"

#include <pthread.h>

#include <chrono>

namespace norva::serve {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

StopSignalBlock::StopSignalBlock() {
  const sigset_t signals = StopSignals();
  // The previous mask is kept so the destructor can restore it exactly.
  pthread_sigmask(SIG_BLOCK, &signals, &previous_);
}

StopSignalBlock::~StopSignalBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

StopSignalWatcher::StopSignalWatcher(std::function<void()> stop)
    : stop_(std::move(stop)), thread_([this] { Watch(); }) {}

StopSignalWatcher::~StopSignalWatcher() {
  Finish();
  if (thread_.joinable()) thread_.join();
}

// done_ makes repeated calls harmless: only the first one notifies and sends the wake-up signal.
void StopSignalWatcher::Finish() {
  {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
  }
  finished_.notify_all();
  // Wakes the watcher if it still waits for a signal.
  pthread_kill(thread_.native_handle(), SIGTERM);
}

// After the first stop signal, stop_ runs once every 20 ms until done_ is set. If the server was
// not yet listening, a later try takes effect. The lock is dropped around stop_ so Finish can set
// done_ meanwhile, and notify_all cuts the wait short.
void StopSignalWatcher::Watch() {
  const sigset_t signals = StopSignals();
  int received = 0;
  sigwait(&signals, &received);
  std::unique_lock lock(mutex_);
  while (!done_) {
    lock.unlock();
    stop_();
    lock.lock();
    finished_.wait_for(lock, std::chrono::milliseconds(20));
  }
}

}  // namespace norva::serve
