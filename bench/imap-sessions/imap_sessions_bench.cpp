// imap-sessions: logs on many NORVA.IMAP sessions (created by ProgID, used
// through IIMAP), runs one round of SELECT + raw fetch on each from worker
// threads and reads the server's memory per session; then Python's imaplib
// does the same on connections of its own against the same server in the
// same run. Prints throughput, latency percentiles, memory and the ratios.
#include "bench_options.h"
#include "dovecot_server.h"
#include "imap_component.h"
#include "imap_process_memory.h"
#include "imaplib_sessions.h"
#include "norva_sessions.h"
#include "python_peer.h"
#include "sessions_report.h"
#include "test_message.h"

#include <norva/bstr.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace norva::bench {
namespace {

constexpr char kUsage[] = R"(usage: imap-sessions-bench [options]
Logs on N sessions of NORVA.IMAP, runs one round of SELECT + raw fetch on
each from T threads, then lets Python's imaplib do the same on its own N
connections to the same Dovecot, and compares the two.
  --port N --dovecot-dir DIR  a server started by tests/imap/dovecot/start-dovecot
                              (default: start a private one for this run)
  --user NAME                 its user (default bench)
  --password TEXT             the user's password (default bench-secret)
  --sessions N                sessions per side (default 1000)
  --threads N                 worker threads per side (default 16)
  --message-bytes N           size of the fetched message (default 8192, at least 256)
  --python PATH               the peer's Python (default /usr/bin/python3)
  --module PATH               the imap module (default: this build's imap.so)
)";

// A logged-out session's imap process may take a moment to go.
constexpr double kDrainSeconds = 60;

bool Check(HRESULT hr, const char* step) {
  if (SUCCEEDED(hr)) return true;
  std::fprintf(stderr, "%s failed: %s\n", step, DescribeFailure(hr).c_str());
  return false;
}

// One socket per session: allow as many descriptors as the hard limit
// does, for this process and the server it starts.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Runs `step` on a session of its own that is logged out afterwards.
template <class Step>
bool WithOneSession(ImapComponent& imap, const SessionTarget& target, Step step) {
  Bstr ticket;
  if (!Check(imap->LogOn(Bstr(u"127.0.0.1").Get(), Bstr::FromUtf8(std::to_string(target.port)).Get(),
                         Bstr::FromUtf8(target.user).Get(), Bstr::FromUtf8(target.password).Get(), ticket.Out()),
             "LogOn"))
    return false;
  const bool done = step(ticket.Get());
  imap->LogOut(ticket.Get());
  return done;
}

// A folder of this run's own holding the one message both sides fetch.
bool StoreMessage(ImapComponent& imap, const SessionTarget& target) {
  return WithOneSession(imap, target, [&](BSTR ticket) {
    const Bstr folder = Bstr::FromUtf8(target.folder);
    return Check(imap->CreateFolder(ticket, Bstr(u"").Get(), folder.Get()), "CreateFolder") &&
           Check(imap->SaveMail(ticket, folder.Get(),
                                Bstr::FromUtf8(MakeTestMessage(target.messageBytes, "sessions")).Get()),
                 "SaveMail");
  });
}

// Leaves an attached server as it was found.
void RemoveFolder(ImapComponent& imap, const SessionTarget& target) {
  WithOneSession(imap, target, [&](BSTR ticket) {
    return Check(imap->DeleteFolder(ticket, Bstr::FromUtf8(target.folder).Get()), "DeleteFolder");
  });
}

void WaitForLogOuts(pid_t master, std::size_t processes) {
  if (!WaitForImapProcesses(master, processes, kDrainSeconds))
    std::fprintf(stderr, "warning: the server still has more than %zu imap processes after %.0f s\n", processes,
                 kDrainSeconds);
}

int RunBenchmark(int argc, char** argv) {
  BenchOptions options;
  if (!options.Parse(argc, argv,
                     {"port", "dovecot-dir", "user", "password", "sessions", "threads", "message-bytes", "python",
                      "module"},
                     kUsage))
    return options.HelpShown() ? 0 : 2;
  long sessions = 0, threads = 0, messageBytes = 0;
  if (!options.Count("sessions", 1000, &sessions) || !options.Count("threads", 16, &threads) ||
      !options.Count("message-bytes", 8192, &messageBytes))
    return 2;
  SessionTarget target;
  target.user = options.Text("user", "bench");
  target.password = options.Text("password", "bench-secret");
  target.folder = "bench-sessions-" + std::to_string(::getpid());
  target.sessions = static_cast<std::size_t>(sessions);
  target.threads = static_cast<std::size_t>(threads);
  target.messageBytes = std::max<std::size_t>(static_cast<std::size_t>(messageBytes), kSmallestTestMessage);
  const std::string python = PeerPython(options.Text("python", ""));

  RaiseOpenFileLimit();
  DovecotServer server;
  if (!server.Open(options.Text("port", ""), options.Text("dovecot-dir", ""),
                   {target.user + ":" + target.password}))
    return 1;
  target.port = server.Port();
  const pid_t master = server.MasterPid();
  if (master <= 0) {
    std::fprintf(stderr, "cannot read the Dovecot master's pid in %s/run\n", server.Directory().c_str());
    return 1;
  }
  ImapComponent imap;
  if (!Check(imap.Create(options.Text("module", NORVA_IMAP_MODULE)), "creating NORVA.IMAP")) return 1;

  const std::size_t idleProcesses = MeasureImapProcesses(master).processes;
  if (!StoreMessage(imap, target)) return 1;
  WaitForLogOuts(master, idleProcesses);

  std::fprintf(stderr, "norva: %zu sessions from %zu threads\n", target.sessions, target.threads);
  const SessionRound norva = RunNorvaSessions(imap, target, master);
  WaitForLogOuts(master, idleProcesses);

  // The peer gets as many connections as Norva managed to log on.
  SessionTarget peerTarget = target;
  peerTarget.sessions = std::min(target.sessions, norva.loggedOn);
  std::fprintf(stderr, "imaplib: %zu connections from %zu threads\n", peerTarget.sessions, peerTarget.threads);
  SessionRound peer;
  std::string peerName = "imaplib";
  const bool peerRan = RunImaplibSessions(python, peerTarget, master, &peer, &peerName);
  WaitForLogOuts(master, idleProcesses);
  RemoveFolder(imap, target);
  if (!peerRan) return 1;

  std::printf("server: Dovecot on 127.0.0.1:%u (%s)\n", target.port, server.Directory().c_str());
  PrintSessionsReport(target, peerName, norva, peer);
  return norva.loggedOn == 0 ? 1 : 0;
}

}  // namespace
}  // namespace norva::bench

int main(int argc, char** argv) { return norva::bench::RunBenchmark(argc, argv); }
