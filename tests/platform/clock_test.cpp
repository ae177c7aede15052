/*
 * Checks the millisecond tick counters and the wrap-safe TicksElapsed difference. It also checks a
 * testing offset that moves the 32-bit count close to its wrap; the fixture clears that offset
 * after each test so later tests read the true count.
 */
#include <norva/clock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// From 0xFFFFFFF0 to 0x10 is 0x10 ticks up to the wrap plus 0x10 after it, 0x20 in all.
static_assert(norva::TicksElapsed(0xFFFFFFF0u, 0x10u) == 0x20u, "elapsed time spans the wrap-around");
static_assert(norva::TicksElapsed(100u, 350u) == 250u);

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { norva::SetTickCountOffsetForTesting(0); }
};

TEST_F(ClockTest, TickCountsAdvanceWithTime) {
  ULONGLONG start64 = GetTickCount64();
  DWORD start = GetTickCount();
  std::this_thread::sleep_for(50ms);
  EXPECT_GE(GetTickCount64() - start64, 49u);
  EXPECT_GE(norva::TicksElapsed(start, GetTickCount()), 49u);
}

TEST_F(ClockTest, TickCountIsTheLowPartOfTheLongCount) {
  auto lowBefore = static_cast<DWORD>(GetTickCount64());
  DWORD tick = GetTickCount();
  auto lowAfter = static_cast<DWORD>(GetTickCount64());
  EXPECT_LE(norva::TicksElapsed(lowBefore, tick), norva::TicksElapsed(lowBefore, lowAfter));
}

TEST_F(ClockTest, OffsetLetsTheCountWrapAround) {
  auto now = static_cast<DWORD>(GetTickCount64());
  // The count starts about 100 ms below 0xFFFFFFFF, so the 150 ms sleep crosses the wrap. The 5000
  // upper bound catches an elapsed time computed as a huge unsigned difference.
  norva::SetTickCountOffsetForTesting(0xFFFFFFFFu - now - 100);  // about 100 ms before the wrap
  DWORD before = GetTickCount();
  EXPECT_GT(before, 0xFFFFFF00u);
  std::this_thread::sleep_for(150ms);
  DWORD after = GetTickCount();
  EXPECT_LT(after, before);
  EXPECT_GE(norva::TicksElapsed(before, after), 149u);
  EXPECT_LT(norva::TicksElapsed(before, after), 5000u);
}

TEST_F(ClockTest, ThereIsAtLeastOneProcessor) { EXPECT_GE(norva::ProcessorCount(), 1u); }

}  // namespace
