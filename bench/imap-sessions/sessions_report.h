// The report of imap-sessions: both sides' throughput, latency percentiles
// and server memory per session, side by side with their ratios.
#pragma once

#include "session_round.h"

#include <string>

namespace norva::bench {

void PrintSessionsReport(const SessionTarget& target, const std::string& peerName, const SessionRound& norva,
                         const SessionRound& peer);

}  // namespace norva::bench
