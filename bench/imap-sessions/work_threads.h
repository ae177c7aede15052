// Spreads numbered pieces of work over a fixed number of threads: each
// thread takes the next number until all are taken or a piece fails.
#pragma once

#include <cstddef>
#include <functional>

namespace norva::bench {

// Runs work(0) ... work(count - 1) on `threads` threads. A piece that
// returns false stops the threads from taking new numbers.
void RunOnThreads(std::size_t threads, std::size_t count, const std::function<bool(std::size_t)>& work);

}  // namespace norva::bench
