// The spin lock: exchange to take, poll and yield while taken.
#include "spin_lock.h"

#include <norva/clock.h>

#include <thread>

namespace norva::imap {

SpinLock::SpinLock() : spinCount_(ProcessorCount() > 1 ? 4096u : 0u) {}

void SpinLock::Lock() {
  if (flag_.exchange(1, std::memory_order_acquire) == 0) return;
  for (;;) {
    for (std::uint32_t poll = 0; poll <= spinCount_; ++poll) {
      if (flag_.load(std::memory_order_relaxed) == 0 && flag_.exchange(1, std::memory_order_acquire) == 0) return;
    }
    std::this_thread::yield();
  }
}

void SpinLock::Unlock() { flag_.store(0, std::memory_order_release); }

}  // namespace norva::imap
