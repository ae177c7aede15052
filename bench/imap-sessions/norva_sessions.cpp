// Log-ons, the round and log-outs of NORVA.IMAP sessions.
#include "norva_sessions.h"

#include "stopwatch.h"
#include "work_threads.h"

#include <norva/bstr.h>

#include <mutex>

namespace norva::bench {
namespace {

// The first failure the worker threads met, kept with the count of all.
class FailureLog {
 public:
  // The text is built before the lock is taken, so the locked section only counts and keeps the
  // first text.
  void Add(HRESULT hr, const char* step) {
    const std::string text = std::string(step) + ": " + DescribeFailure(hr);
    std::lock_guard lock(lock_);
    // Post-increment: only the Add that finds the count at 0 keeps its text; later ones only add
    // to the count.
    if (count_++ == 0) first_ = text;
  }
  void Add(std::string text) {
    std::lock_guard lock(lock_);
    if (count_++ == 0) first_ = std::move(text);
  }
  std::size_t Count() const { return count_; }
  const std::string& First() const { return first_; }

 private:
  std::mutex lock_;
  std::size_t count_ = 0;
  std::string first_;
};

// Logs on from the worker threads until all are on or one fails; the
// tickets of the sessions that logged on are kept, in no particular order.
void LogOn(ImapComponent& imap, const SessionTarget& target, std::vector<Bstr>* tickets, SessionRound* result) {
  const Bstr server(u"127.0.0.1"), port = Bstr::FromUtf8(std::to_string(target.port));
  const Bstr user = Bstr::FromUtf8(target.user), password = Bstr::FromUtf8(target.password);
  // One slot per session, so each index is written by the one call that gets it, and no lock is
  // needed around the tickets.
  std::vector<Bstr> issued(target.sessions);
  FailureLog failures;
  const Stopwatch watch;
  RunOnThreads(target.threads, target.sessions, [&](std::size_t i) {
    const HRESULT hr = imap->LogOn(server.Get(), port.Get(), user.Get(), password.Get(), issued[i].Out());
    // The lambda returns false on a failed log-on, while Round's lambda returns true even when an
    // operation fails.
    if (SUCCEEDED(hr)) return true;
    failures.Add(hr, "LogOn");
    return false;
  });
  result->logOnSeconds = watch.Seconds();
  result->logOnFailure = failures.First();
  // Slots of failed or never-tried log-ons stay empty and are skipped, so loggedOn counts only the
  // tickets that were issued.
  for (Bstr& ticket : issued) {
    if (ticket) tickets->push_back(std::move(ticket));
  }
  result->loggedOn = tickets->size();
}

// SELECT + raw fetch of message 1 on every session, each timed.
void Round(ImapComponent& imap, const SessionTarget& target, const std::vector<Bstr>& tickets,
           SessionRound* result) {
  const Bstr folder = Bstr::FromUtf8(target.folder);
  // -1 marks an operation that failed, so only successful latencies are copied out below.
  std::vector<double> latencies(tickets.size(), -1);
  FailureLog failures;
  const Stopwatch watch;
  RunOnThreads(target.threads, tickets.size(), [&](std::size_t i) {
    // Each latency covers SelectFolder and GetRawMailData together.
    const Stopwatch operation;
    HRESULT hr = imap->SelectFolder(tickets[i].Get(), folder.Get());
    if (FAILED(hr)) {
      failures.Add(hr, "SelectFolder");
      return true;
    }
    Bstr raw;
    hr = imap->GetRawMailData(tickets[i].Get(), 1, raw.Out());
    const double elapsed = operation.Seconds();
    if (FAILED(hr)) {
      failures.Add(hr, "GetRawMailData");
    } else if (raw.Length() + 2 != target.messageBytes) {
      failures.Add("GetRawMailData gave " + std::to_string(raw.Length()) + " characters, expected " +
                   std::to_string(target.messageBytes - 2));
    } else {
      latencies[i] = elapsed;
    }
    return true;
  });
  // This is the wall time of the whole round over every thread, not the sum of the latencies.
  result->roundSeconds = watch.Seconds();
  for (double latency : latencies) {
    if (latency >= 0) result->latencies.push_back(latency);
  }
  result->roundFailures = failures.Count();
  result->roundFailure = failures.First();
}

void LogOut(ImapComponent& imap, const SessionTarget& target, const std::vector<Bstr>& tickets) {
  RunOnThreads(target.threads, tickets.size(), [&](std::size_t i) {
    imap->LogOut(tickets[i].Get());
    return true;
  });
}

}  // namespace

// Runs the steps in order: log on, run the round on whatever tickets were issued, then measure
// memory while those sessions are still on, and only after that log out.
SessionRound RunNorvaSessions(ImapComponent& imap, const SessionTarget& target, pid_t master) {
  SessionRound result;
  result.requested = target.sessions;
  std::vector<Bstr> tickets;
  LogOn(imap, target, &tickets, &result);
  Round(imap, target, tickets, &result);
  result.memory = MeasureImapProcesses(master);
  LogOut(imap, target, tickets);
  return result;
}

}  // namespace norva::bench
