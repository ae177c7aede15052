/*
 * Checks the Event class in manual-reset and auto-reset modes. It tests what a zero-timeout wait
 * sees from each initial state, how long a timed wait blocks, and how many blocked threads one Set
 * releases. Waiters starts threads that each wait once with INFINITE and increment a shared atomic
 * counter when released. Its destructor joins them, so every waiter must have been released before
 * a Waiters object leaves scope. ReachesCount polls that counter with a bounded deadline, so
 * assertions about releases do not depend on one fixed sleep. Short sleeps before Set give the
 * waiters time to block.
 */
#include <norva/sync_event.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using norva::Event;

// Waits (bounded) until `count` reaches `expected`.
bool ReachesCount(const std::atomic<int>& count, int expected) {
  // The 5 s deadline with 1 ms sleeps bounds the loop to roughly 5000 polls, so a release that
  // never happens fails the check instead of spinning forever.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (count.load() < expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Threads that each wait once for the event and count themselves released.
class Waiters {
 public:
  Waiters(Event& event, int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, &event] {
        // A thread counts itself only when Wait returns true.
        if (event.Wait(INFINITE)) released_.fetch_add(1);
      });
    }
  }
  ~Waiters() {
    // The join blocks until each waiter has been released, so a test must Set the event enough
    // times before the object is destroyed.
    for (auto& thread : threads_) thread.join();
  }
  const std::atomic<int>& Released() const { return released_; }

 private:
  std::atomic<int> released_{0};
  std::vector<std::thread> threads_;
};

TEST(SyncEventTest, InitialStateAndReset) {
  Event manual(Event::Mode::ManualReset, true);
  // An event created set lets a zero-timeout wait succeed at once.
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));  // stays set
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));

  Event automatic(Event::Mode::AutoReset, true);
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));  // the wait consumed the signal

  Event unset(Event::Mode::AutoReset);
  EXPECT_FALSE(unset.Wait(0));
}

TEST(SyncEventTest, WaitTimesOutAfterTheGivenTime) {
  Event event(Event::Mode::ManualReset);
  auto start = std::chrono::steady_clock::now();
  // The event is never set, so the 60 ms wait must time out. The elapsed time must be at least 60
  // ms, and the 3 s ceiling catches a wait that ignores its timeout.
  EXPECT_FALSE(event.Wait(60));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 60ms);
  EXPECT_LT(waited, 3s);
}

TEST(SyncEventTest, SetFromAnotherThreadEndsAnInfiniteWait) {
  Event event(Event::Mode::AutoReset);
  std::thread setter([&] {
    // The delay lets the main thread block first in most runs, so Set has to wake a waiting thread
    // rather than just leave the event set.
    std::this_thread::sleep_for(20ms);
    event.Set();
  });
  EXPECT_TRUE(event.Wait(INFINITE));
  setter.join();
}

TEST(SyncEventTest, AutoResetReleasesOneWaiterPerSet) {
  Event event(Event::Mode::AutoReset);
  Waiters waiters(event, 3);
  std::this_thread::sleep_for(30ms);  // let them block
  // Each Set must raise the count by exactly one, to 1, 2 and then 3. The 30 ms pause after each
  // step checks that no second thread was released by the same signal.
  for (int released = 1; released <= 3; ++released) {
    event.Set();
    ASSERT_TRUE(ReachesCount(waiters.Released(), released));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(waiters.Released().load(), released);
  }
  // Each of the three signals was consumed by one waiter, so the event is left unset.
  EXPECT_FALSE(event.Wait(0));
}

TEST(SyncEventTest, ManualResetReleasesEveryWaiterAndStaysSet) {
  Event event(Event::Mode::ManualReset);
  Waiters waiters(event, 3);
  std::this_thread::sleep_for(30ms);
  event.Set();
  EXPECT_TRUE(ReachesCount(waiters.Released(), 3));
  // Releasing all three waiters does not reset a manual-reset event.
  EXPECT_TRUE(event.Wait(0));
}

}  // namespace
