// Event objects over a mutex and a condition variable; time-outs are measured
// on the steady clock so that changes of the wall clock do not affect them.
#include <norva/sync_event.h>

#include <chrono>

namespace norva {

Event::Event(Mode mode, bool initiallySet) : mode_(mode), set_(initiallySet) {}

void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    if (set_) return;
    set_ = true;
  }
  if (mode_ == Mode::AutoReset) {
    changed_.notify_one();
  } else {
    changed_.notify_all();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::Wait(DWORD timeoutMs) {
  std::unique_lock lock(mutex_);
  auto isSet = [this] { return set_; };
  if (timeoutMs == INFINITE) {
    changed_.wait(lock, isSet);
  } else {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!changed_.wait_until(lock, deadline, isSet)) return false;
  }
  if (mode_ == Mode::AutoReset) set_ = false;
  return true;
}

}  // namespace norva
