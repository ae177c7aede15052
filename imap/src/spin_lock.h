// A lock that polls its flag before it gives up the processor: cheap for the
// short hand-offs it guards, and fair enough for sequential command use.
#pragma once

#include <atomic>
#include <cstdint>

namespace norva::imap {

class SpinLock {
 public:
  SpinLock();
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  // Takes the flag; while another thread holds it, polls it spin-count + 1
  // times, then yields the rest of the time slice and polls again.
  void Lock();
  void Unlock();

 private:
  std::atomic<std::uint32_t> flag_{0};
  // 4096 on a machine with more than one processor, else 0 (polling cannot
  // help when the holder is not running).
  const std::uint32_t spinCount_;
};

// Holds a SpinLock for a scope.
class SpinLockGuard {
 public:
  explicit SpinLockGuard(SpinLock& lock) : lock_(lock) { lock_.Lock(); }
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;
  ~SpinLockGuard() { lock_.Unlock(); }

 private:
  SpinLock& lock_;
};

}  // namespace norva::imap
