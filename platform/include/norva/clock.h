// Millisecond tick counts since an arbitrary start (the monotonic clock), wait
// time-out conventions and the processor count.
#pragma once

#include <norva/types.h>

inline constexpr DWORD INFINITE = 0xFFFFFFFF;

// Milliseconds of the monotonic clock, wrapping around every 49.7 days, plus
// the offset set for testing.
NORVA_API DWORD GetTickCount();

// Milliseconds of the monotonic clock, without wrap-around or testing offset.
NORVA_API ULONGLONG GetTickCount64();

namespace norva {

// Added to every later GetTickCount result, so tests can start the count just
// before it wraps around.
NORVA_API void SetTickCountOffsetForTesting(DWORD offset);

// Milliseconds from `since` to `now`, both GetTickCount values, correct across
// one wrap-around of the count.
constexpr DWORD TicksElapsed(DWORD since, DWORD now) { return now - since; }

// The number of processors available to the process; at least 1.
NORVA_API unsigned ProcessorCount();

}  // namespace norva
