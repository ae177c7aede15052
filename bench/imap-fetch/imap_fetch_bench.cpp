// imap-fetch: times GetRawMailData of NORVA.IMAP (created by ProgID, called
// through IIMAP) on messages of several sizes stored once in a private
// Dovecot, against Python's imaplib fetching the same messages from the same
// server in the same run, and prints medians, ratios and time per MiB.
#include "bench_options.h"
#include "child_process.h"
#include "dovecot_server.h"
#include "fetch_report.h"
#include "imap_component.h"
#include "python_peer.h"
#include "stopwatch.h"
#include "test_message.h"

#include <norva/bstr.h>
#include <norva/hosting/text.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace norva::bench {
namespace {

constexpr char kUsage[] = R"(usage: imap-fetch-bench [options]
Times NORVA.IMAP GetRawMailData against Python's imaplib (FETCH n (BODY[]))
on the same messages of the same Dovecot, in one run.
  --port N --dovecot-dir DIR  a server started by tests/imap/dovecot/start-dovecot
                              (default: start a private one for this run)
  --user NAME                 its user (default bench)
  --password TEXT             the user's password (default bench-secret)
  --sizes MIB,...             message sizes in MiB (default 1,10,50)
  --repetitions N             timed fetches per size and side (default 7)
  --python PATH               the peer's Python (default /usr/bin/python3)
  --module PATH               the imap module (default: this build's imap.so)
)";

constexpr std::size_t kMebibyte = 1 << 20;

struct Run {
  std::string user;
  std::string password;
  std::string python;
  long repetitions = 0;
  std::uint16_t port = 0;
  std::string folder;
};

bool Check(HRESULT hr, const char* step) {
  if (SUCCEEDED(hr)) return true;
  std::fprintf(stderr, "%s failed: %s\n", step, DescribeFailure(hr).c_str());
  return false;
}

// GetRawMailData hands back the message without its final line break.
bool SameText(const Bstr& fetched, const std::string& message) {
  const std::u16string_view text = fetched.View();
  if (text.size() + 2 != message.size()) return false;
  return std::equal(text.begin(), text.end(), message.begin(),
                    [](char16_t unit, char byte) { return unit == static_cast<unsigned char>(byte); });
}

// The last step of GetRawMailData on its own: the fetched bytes (the
// message without its final line break) to a BSTR in the ANSI code page,
// with the very function the component calls. It shows how much of the
// component's time is text conversion rather than IMAP transport.
bool TimeConversion(const std::string& fetched, std::vector<double>* seconds) {
  Bstr text;
  const Stopwatch watch;
  const HRESULT hr = hosting::AnsiToBstr(fetched.c_str(), text.Out());
  const double elapsed = watch.Seconds();
  if (!Check(hr, "AnsiToBstr")) return false;
  seconds->push_back(elapsed);
  return true;
}

// One untimed fetch that must give the stored message back, then the timed
// ones, each followed by the conversion alone so that both meet the same
// state of the machine. Texts are freed outside the timed spans.
bool TimeNorva(ImapComponent& imap, BSTR ticket, LONG number, const std::string& message, long repetitions,
               FetchTimes* times) {
  const std::string fetched = message.substr(0, message.size() - 2);
  for (long repetition = 0; repetition <= repetitions; ++repetition) {
    Bstr raw;
    const Stopwatch watch;
    const HRESULT hr = imap->GetRawMailData(ticket, number, raw.Out());
    const double elapsed = watch.Seconds();
    if (!Check(hr, "GetRawMailData")) return false;
    if (repetition == 0) {
      if (SameText(raw, message)) continue;
      std::fprintf(stderr, "GetRawMailData of message %d gave %u characters that differ from the %zu bytes stored\n",
                   number, raw.Length(), message.size());
      return false;
    }
    raw.Reset();
    times->norva.push_back(elapsed);
    if (!TimeConversion(fetched, &times->conversion)) return false;
  }
  return true;
}

bool TimePeer(const Run& run, LONG number, std::size_t bytes, std::vector<double>* seconds, std::string* peerName) {
  const std::vector<std::string> argv{run.python,     NORVA_IMAPLIB_PEER,
                                      "--port",       std::to_string(run.port),
                                      "--user",       run.user,
                                      "--password",   run.password,
                                      "--folder",     run.folder,
                                      "--message",    std::to_string(number),
                                      "--bytes",      std::to_string(bytes),
                                      "--repetitions", std::to_string(run.repetitions)};
  std::vector<std::string> lines;
  if (!RunToEnd(argv, &lines)) {
    std::fprintf(stderr, "the imaplib peer failed (%s %s)\n", run.python.c_str(), NORVA_IMAPLIB_PEER);
    return false;
  }
  for (const std::string& line : lines) {
    if (line.starts_with("peer ")) *peerName = line.substr(5);
    if (!line.starts_with("seconds ")) continue;
    std::istringstream values(line.substr(8));
    for (double value; values >> value;) seconds->push_back(value);
  }
  if (seconds->size() == static_cast<std::size_t>(run.repetitions)) return true;
  std::fprintf(stderr, "the imaplib peer reported %zu times, expected %ld\n", seconds->size(), run.repetitions);
  return false;
}

// Stores one message per size in a folder of this run's own, then times
// both sides on each, smallest first.
bool Measure(ImapComponent& imap, BSTR ticket, const Run& run, const std::vector<long>& mebibytes,
             std::vector<FetchTimes>* results, std::string* peerName) {
  const Bstr folder = Bstr::FromUtf8(run.folder);
  if (!Check(imap->CreateFolder(ticket, Bstr(u"").Get(), folder.Get()), "CreateFolder")) return false;
  std::vector<std::string> messages;
  for (long size : mebibytes) {
    messages.push_back(MakeTestMessage(static_cast<std::size_t>(size) * kMebibyte,
                                       "fetch " + std::to_string(size) + " MiB"));
    if (!Check(imap->SaveMail(ticket, folder.Get(), Bstr::FromUtf8(messages.back()).Get()), "SaveMail")) return false;
  }
  if (!Check(imap->SelectFolder(ticket, folder.Get()), "SelectFolder")) return false;
  for (std::size_t i = 0; i < mebibytes.size(); ++i) {
    const LONG number = static_cast<LONG>(i + 1);
    FetchTimes& times = results->emplace_back();
    times.mebibytes = mebibytes[i];
    if (!TimeNorva(imap, ticket, number, messages[i], run.repetitions, &times)) return false;
    if (!TimePeer(run, number, messages[i].size(), &times.peer, peerName)) return false;
    std::fprintf(stderr, "measured %ld MiB\n", mebibytes[i]);
  }
  // Leave an attached server as it was found.
  imap->SelectFolder(ticket, Bstr(u"INBOX").Get());
  Check(imap->DeleteFolder(ticket, folder.Get()), "DeleteFolder");
  return true;
}

int RunBenchmark(int argc, char** argv) {
  BenchOptions options;
  if (!options.Parse(argc, argv,
                     {"port", "dovecot-dir", "user", "password", "sizes", "repetitions", "python", "module"}, kUsage))
    return options.HelpShown() ? 0 : 2;
  Run run;
  std::vector<long> mebibytes;
  if (!options.CountList("sizes", {1, 10, 50}, &mebibytes)) return 2;
  if (!options.Count("repetitions", 7, &run.repetitions)) return 2;
  std::sort(mebibytes.begin(), mebibytes.end());
  run.user = options.Text("user", "bench");
  run.password = options.Text("password", "bench-secret");
  run.python = PeerPython(options.Text("python", ""));
  run.folder = "bench-fetch-" + std::to_string(::getpid());

  DovecotServer server;
  if (!server.Open(options.Text("port", ""), options.Text("dovecot-dir", ""), {run.user + ":" + run.password}))
    return 1;
  run.port = server.Port();
  ImapComponent imap;
  if (!Check(imap.Create(options.Text("module", NORVA_IMAP_MODULE)), "creating NORVA.IMAP")) return 1;

  Bstr ticket;
  if (!Check(imap->LogOn(Bstr(u"127.0.0.1").Get(), Bstr::FromUtf8(std::to_string(run.port)).Get(),
                         Bstr::FromUtf8(run.user).Get(), Bstr::FromUtf8(run.password).Get(), ticket.Out()),
             "LogOn"))
    return 1;
  std::vector<FetchTimes> results;
  std::string peerName = "imaplib";
  const bool measured = Measure(imap, ticket.Get(), run, mebibytes, &results, &peerName);
  imap->LogOut(ticket.Get());
  if (!measured) return 1;
  std::printf("server: Dovecot on 127.0.0.1:%u (%s)\n", run.port, server.Directory().c_str());
  PrintFetchReport(peerName, results);
  return 0;
}

}  // namespace
}  // namespace norva::bench

int main(int argc, char** argv) { return norva::bench::RunBenchmark(argc, argv); }
