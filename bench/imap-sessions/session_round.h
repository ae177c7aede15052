// What one side of imap-sessions measured: its log-ons, its round of
// SELECT + raw fetch on every session, and the server's imap processes
// while all its sessions were logged on.
#pragma once

#include "imap_process_memory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norva::bench {

struct SessionRound {
  std::size_t requested = 0;
  std::size_t loggedOn = 0;
  std::string logOnFailure;  // the first failed log-on, if any
  double logOnSeconds = 0;   // wall time of all log-ons
  double roundSeconds = 0;   // wall time of the round
  std::vector<double> latencies;  // seconds per SELECT + fetch, successful ones
  std::size_t roundFailures = 0;
  std::string roundFailure;  // the first failure, if any
  ImapProcessMemory memory;
};

// Where and as whom the sessions log on, and what the round does.
struct SessionTarget {
  std::uint16_t port = 0;
  std::string user;
  std::string password;
  std::string folder;
  std::size_t messageBytes = 0;
  std::size_t sessions = 0;
  std::size_t threads = 0;
};

}  // namespace norva::bench
