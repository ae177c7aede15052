// Running imaplib_sessions.py and reading its report.
#include "imaplib_sessions.h"

#include "child_process.h"

#include <cstdio>
#include <sstream>

namespace norva::bench {
namespace {

// The value after "name " when the line starts with it.
bool Field(const std::string& line, std::string_view name, std::string* value) {
  // A space must follow the name, so "round-failure" does not match "round-failures 3" (the next
  // character is 's'), and a bare name with nothing after it does not match either.
  if (line.size() <= name.size() || !line.starts_with(name) || line[name.size()] != ' ') return false;
  *value = line.substr(name.size() + 1);
  return true;
}

// Takes one line of the script's output; false for a line it does not know.
bool ReadLine(const std::string& line, SessionRound* result, std::string* peerName) {
  std::string value;
  if (Field(line, "peer", &value)) {
    *peerName = value;
  } else if (Field(line, "logged-on", &value)) {
    // stoul and stod throw on text that is not a number; RunImaplibSessions catches that and fails
    // the run.
    result->loggedOn = std::stoul(value);
  } else if (Field(line, "logon-seconds", &value)) {
    result->logOnSeconds = std::stod(value);
  } else if (Field(line, "logon-failure", &value)) {
    result->logOnFailure = value;
  } else if (Field(line, "round-seconds", &value)) {
    result->roundSeconds = std::stod(value);
  } else if (Field(line, "round-failures", &value)) {
    result->roundFailures = std::stoul(value);
  } else if (Field(line, "round-failure", &value)) {
    result->roundFailure = value;
  } else if (Field(line, "latencies", &value)) {
    std::istringstream values(value);
    // Latencies are separated by whitespace; reading stops at the first token that is not a
    // number.
    for (double latency; values >> latency;) result->latencies.push_back(latency);
  } else {
    // Any other line returns false, and the caller echoes it to stderr.
    return line == "latencies";  // no successful operation at all
  }
  return true;
}

}  // namespace

bool RunImaplibSessions(const std::string& python, const SessionTarget& target, pid_t master, SessionRound* result,
                        std::string* peerName) {
  ChildProcess peer;
  const std::vector<std::string> argv{python,         NORVA_IMAPLIB_PEER,
                                      "--port",       std::to_string(target.port),
                                      "--user",       target.user,
                                      "--password",   target.password,
                                      "--folder",     target.folder,
                                      "--sessions",   std::to_string(target.sessions),
                                      "--threads",    std::to_string(target.threads),
                                      "--bytes",      std::to_string(target.messageBytes)};
  // requested is set before the script starts, so it holds the target count even when the start
  // fails.
  result->requested = target.sessions;
  if (!peer.Start(argv)) return false;
  bool measured = false;
  std::string line;
  while (peer.ReadLine(&line)) {
    // The script prints "measure" while its connections are open; the imap processes are read at
    // that moment, and the empty reply lets the script go on.
    if (line == "measure") {
      result->memory = MeasureImapProcesses(master);
      // measured holds whether the reply could be written; without it, the whole run counts as
      // failed at the end.
      measured = peer.WriteLine("");
      continue;
    }
    try {
      // Unknown lines are only echoed; they do not fail the run.
      if (!ReadLine(line, result, peerName)) std::fprintf(stderr, "imaplib peer: %s\n", line.c_str());
    } catch (const std::exception&) {
      std::fprintf(stderr, "imaplib peer: unreadable line: %s\n", line.c_str());
      return false;
    }
  }
  // Success needs both a clean exit of the script and a completed measurement.
  if (peer.Finish() && measured) return true;
  std::fprintf(stderr, "the imaplib peer failed (%s %s)\n", python.c_str(), NORVA_IMAPLIB_PEER);
  return false;
}

}  // namespace norva::bench
