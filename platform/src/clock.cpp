// Tick counts from CLOCK_MONOTONIC, and the processor count.
#include <norva/clock.h>

#include <atomic>
#include <thread>

#include <time.h>
#include <unistd.h>

namespace {

// Added to the 32-bit tick count; the sum is unsigned, so it wraps modulo 2^32.
std::atomic<DWORD> tickCountOffset{0};

}  // namespace

ULONGLONG GetTickCount64() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // CLOCK_MONOTONIC is not moved by changes to the wall clock.
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

DWORD GetTickCount() {
  // Truncating to 32 bits makes the count wrap every 2^32 ms, about 49.7 days.
  return static_cast<DWORD>(GetTickCount64()) + tickCountOffset.load(std::memory_order_relaxed);
}

namespace norva {

void SetTickCountOffsetForTesting(DWORD offset) { tickCountOffset.store(offset, std::memory_order_relaxed); }

unsigned ProcessorCount() {
  // hardware_concurrency returns 0 when unknown; sysconf is asked next, and 1 is the last resort.
  unsigned count = std::thread::hardware_concurrency();
  if (count != 0) return count;
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

}  // namespace norva
