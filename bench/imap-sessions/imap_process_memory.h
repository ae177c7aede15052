// The memory of a Dovecot's imap processes (the children of its master that
// run the imap program, one per logged-on session), read from /proc.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace norva::bench {

struct ImapProcessMemory {
  std::size_t processes = 0;
  // Resident set sizes summed: pages shared between the processes (the
  // program, its libraries) count once per process.
  std::uint64_t rssBytes = 0;
  // Proportional set sizes summed: each shared page split between its
  // sharers, so the sum is what the processes really occupy.
  std::uint64_t pssBytes = 0;
};

ImapProcessMemory MeasureImapProcesses(pid_t master);

// Waits (at most timeoutSeconds) until the master has no more than
// `processes` imap children; false when they are still more.
bool WaitForImapProcesses(pid_t master, std::size_t processes, double timeoutSeconds);

}  // namespace norva::bench
