// The peer side of imap-sessions: imaplib_sessions.py run with the same
// target, its lines read back into a SessionRound; the server's imap
// processes are measured when the script says every connection is on.
#pragma once

#include "session_round.h"

#include <sys/types.h>

#include <string>

namespace norva::bench {

// False, with the reason on stderr, when the script fails or its output
// is incomplete. peerName receives what the script calls itself.
bool RunImaplibSessions(const std::string& python, const SessionTarget& target, pid_t master, SessionRound* result,
                        std::string* peerName);

}  // namespace norva::bench
