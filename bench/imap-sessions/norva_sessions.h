// The Norva side of imap-sessions: sessions of NORVA.IMAP (through IIMAP),
// logged on, run through a round of SelectFolder + GetRawMailData from
// worker threads, measured on the server and logged out.
#pragma once

#include "imap_component.h"
#include "session_round.h"

#include <sys/types.h>

namespace norva::bench {

// Runs the whole side against the server whose master is `master`; the
// server's imap processes are measured while every session is logged on.
SessionRound RunNorvaSessions(ImapComponent& imap, const SessionTarget& target, pid_t master);

}  // namespace norva::bench
