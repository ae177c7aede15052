// An event object for signalling between threads: auto-reset (each Set
// releases one waiter) or manual-reset (stays set, releasing every waiter,
// until Reset).
#pragma once

#include <norva/clock.h>
#include <norva/types.h>

#include <condition_variable>
#include <mutex>

namespace norva {

class NORVA_API Event {
 public:
  enum class Mode { AutoReset, ManualReset };

  explicit Event(Mode mode, bool initiallySet = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Signals the event. An auto-reset event releases exactly one waiter (or
  // the next one to arrive) and becomes unset again; setting an event that is
  // already set changes nothing.
  void Set();
  void Reset();

  // Waits until the event is set or timeoutMs milliseconds have passed
  // (INFINITE: no limit). Returns false on time-out. A successful wait on an
  // auto-reset event resets it.
  bool Wait(DWORD timeoutMs);

 private:
  const Mode mode_;
  bool set_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace norva
