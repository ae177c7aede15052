// Printing the imap-sessions table.
#include "sessions_report.h"

#include "sample_statistics.h"

#include <cstdio>

namespace norva::bench {
namespace {

constexpr double kMebibyte = 1024.0 * 1024.0;

// Returns 0 instead of dividing by a zero or negative time, so a side that never timed a log-on
// shows 0/s rather than infinity.
double PerSecond(std::size_t count, double seconds) { return seconds > 0 ? static_cast<double>(count) / seconds : 0; }

// Average server memory per logged-on session in MiB. For example, 52428800 bytes over 10 sessions
// gives 5.00; with no sessions the result is 0.
double PerSession(std::uint64_t bytes, std::size_t sessions) {
  return sessions ? static_cast<double>(bytes) / kMebibyte / static_cast<double>(sessions) : 0;
}

// Both values go through the same printf format into 32-byte buffers, which snprintf truncates,
// and are right-aligned in 12 columns. The norva/peer ratio and the hint are printed only when a
// hint is given and the peer value is positive, so the ratio never divides by zero.
void Row(const char* name, double norva, double peer, const char* format, const char* better) {
  char norvaText[32], peerText[32];
  std::snprintf(norvaText, sizeof norvaText, format, norva);
  std::snprintf(peerText, sizeof peerText, format, peer);
  if (peer > 0 && better) {
    std::printf("  %-32s %12s %12s %14.2f  %s\n", name, norvaText, peerText, norva / peer, better);
  } else {
    std::printf("  %-32s %12s %12s\n", name, norvaText, peerText);
  }
}

// Prints one line each for a log-on shortfall and for failed operations, with the first failure
// text; a clean round prints nothing.
void PrintFailures(const char* side, const SessionRound& round) {
  if (round.loggedOn < round.requested)
    std::printf("  %s: only %zu of %zu sessions logged on; first failure: %s\n", side, round.loggedOn,
                round.requested, round.logOnFailure.c_str());
  if (round.roundFailures > 0)
    std::printf("  %s: %zu operations failed; first failure: %s\n", side, round.roundFailures,
                round.roundFailure.c_str());
}

}  // namespace

void PrintSessionsReport(const SessionTarget& target, const std::string& peerName, const SessionRound& norva,
                         const SessionRound& peer) {
  std::printf("\nimap-sessions: NORVA.IMAP (IIMAP) vs %s\n", peerName.c_str());
  std::printf("%zu threads per side; imaplib opens as many connections as norva logged on; one operation =\n"
              "SELECT of the folder + raw fetch of its one message of %zu bytes (SelectFolder + GetRawMailData /\n"
              "select + FETCH 1 (BODY[]))\n\n",
              target.threads, target.messageBytes);
  std::printf("  %-32s %12s %12s %14s\n", "", "norva", "imaplib", "norva/imaplib");
  Row("sessions requested", static_cast<double>(norva.requested), static_cast<double>(peer.requested), "%.0f",
      nullptr);
  Row("sessions logged on", static_cast<double>(norva.loggedOn), static_cast<double>(peer.loggedOn), "%.0f", nullptr);
  Row("log-on wall time s", norva.logOnSeconds, peer.logOnSeconds, "%.3f", nullptr);
  Row("log-ons/s", PerSecond(norva.loggedOn, norva.logOnSeconds), PerSecond(peer.loggedOn, peer.logOnSeconds),
      "%.1f", "(higher is better)");
  Row("round wall time s", norva.roundSeconds, peer.roundSeconds, "%.3f", nullptr);
  // Each recorded latency sample counts as one completed operation, spread over the round's wall
  // time.
  Row("operations/s", PerSecond(norva.latencies.size(), norva.roundSeconds),
      PerSecond(peer.latencies.size(), peer.roundSeconds), "%.1f", "(higher is better)");
  // Percent 100 is the largest sample under the nearest-rank rule. Latencies are scaled by 1000
  // for the millisecond columns.
  for (const auto& [name, percent] : {std::pair{"latency p50 ms", 50.0}, std::pair{"latency p90 ms", 90.0},
                                      std::pair{"latency p99 ms", 99.0}, std::pair{"latency max ms", 100.0}}) {
    Row(name, Percentile(norva.latencies, percent) * 1000, Percentile(peer.latencies, percent) * 1000, "%.2f",
        "(lower is better)");
  }
  Row("dovecot imap processes", static_cast<double>(norva.memory.processes),
      static_cast<double>(peer.memory.processes), "%.0f", nullptr);
  Row("server RSS per session MiB", PerSession(norva.memory.rssBytes, norva.loggedOn),
      PerSession(peer.memory.rssBytes, peer.loggedOn), "%.2f", "(same server: ~1)");
  Row("server PSS per session MiB", PerSession(norva.memory.pssBytes, norva.loggedOn),
      PerSession(peer.memory.pssBytes, peer.loggedOn), "%.2f", "(same server: ~1)");
  // The failures come after the table, so a short round is explained right under its numbers.
  PrintFailures("norva", norva);
  PrintFailures("imaplib", peer);
}

}  // namespace norva::bench
