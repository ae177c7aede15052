// The worker threads of the session benchmark.
#include "work_threads.h"

#include <atomic>
#include <thread>
#include <vector>

namespace norva::bench {

// Threads share one atomic counter, so each number is handed out once. After a failure, pieces
// already taken still finish. The jthreads join when the vector is destroyed, so the call returns
// only when every thread is done.
void RunOnThreads(std::size_t threads, std::size_t count, const std::function<bool(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  std::vector<std::jthread> workers;
  for (std::size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      while (!stopped.load()) {
        const std::size_t number = next.fetch_add(1);
        if (number >= count) return;
        if (!work(number)) stopped.store(true);
      }
    });
  }
}

}  // namespace norva::bench
