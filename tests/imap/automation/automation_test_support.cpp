/*
 * Support code for the IMAP automation tests. A namespace-scope object points the registry at a
 * private directory during static initialisation, and one IMAP object is made on first use and
 * kept for the whole process. Tickets are made to look older by refreshing them through a codec
 * whose clock reads back by a per-thread number of seconds. Errors are taken from the calling
 * thread, and session details are looked up through SessionManager. Scoped objects override the
 * tick count and the system code page, and a loopback listener counts connections on its own
 * thread, woken through a pipe when it is destroyed.
 */
#include "automation_test_support.h"

#include "ticket_codec.h"
#include "ticket_key.h"

#include <norva/automation_date.h>
#include <norva/clock.h>
#include <norva/codepage.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace norva::imap::testing {
namespace {

constexpr double kSecondsPerDay = 86400.0;

// The registry of the test process is a private one that nothing writes, so
// no setting of the machine reaches the tests; its directory goes at exit.
class PrivateRegistry {
 public:
  PrivateRegistry() {
    char directory[] = "/tmp/norva-imap-automation-XXXXXX";
    // mkdtemp failing aborts the process, so no test can run against a registry other than the
    // private one.
    if (!::mkdtemp(directory)) std::abort();
    directory_ = directory;
    ::setenv("NORVA_REGISTRY", (directory_ + "/registry").c_str(), 1);
  }
  PrivateRegistry(const PrivateRegistry&) = delete;
  PrivateRegistry& operator=(const PrivateRegistry&) = delete;
  ~PrivateRegistry() {
    std::error_code ignored;
    // The error_code overload is used, so removing the directory at exit never throws.
    std::filesystem::remove_all(directory_, ignored);
  }

 private:
  std::string directory_;
};

// Built during static initialisation, so NORVA_REGISTRY is already set when main runs the tests.
const PrivateRegistry kPrivateRegistry;

// How far back the aging clock of the calling thread reads.
thread_local int agingSeconds = 0;

// The local time agingSeconds ago, plus half a second: the whole second a
// time stamp keeps is then the current one rounded, so the ticket's age
// lies within half a second of agingSeconds.
void AgingClock(SYSTEMTIME* time) {
  GetLocalTime(time);
  DATE now = 0;
  SystemTimeToVariantTime(time, &now);
  // DATE counts days, so seconds are divided by 86400: agingSeconds 10 moves the time by (0.5 -
  // 10) / 86400 days, that is 9.5 seconds back.
  VariantTimeToSystemTime(now + (0.5 - agingSeconds) / kSecondsPerDay, time);
}

}  // namespace

IIMAP& TheObject() {
  // A function-local static is initialised once even when several threads call at the same time.
  // If creation fails the process aborts, because no test can run without the object.
  static const ComPtr<IIMAP> object = [] {
    ComPtr<IIMAP> made;
    const HRESULT hr = CreateIMAP(nullptr, IIMAP::iid, made.OutVoid());
    if (hr != S_OK) {
      std::fprintf(stderr, "the IMAP object could not be made: 0x%08X\n", static_cast<unsigned>(hr));
      std::abort();
    }
    return made;
  }();
  return *object;
}

Bstr Text(std::string_view utf8) { return Bstr::FromUtf8(utf8); }

std::string Utf8(BSTR text) { return Utf16ToUtf8(BstrView(text)); }

std::string Utf8(const Bstr& text) { return text.Utf8(); }

Bstr AgedTicket(BSTR ticket, int ageSeconds) {
  // agingSeconds must be set before Refresh reads the clock. It is thread_local, so tests on
  // different threads can age tickets independently.
  agingSeconds = ageSeconds;
  // The codec is built with the process's ticket key, so the refreshed ticket stays valid for the
  // same session with only its time stamp moved back.
  const TicketCodec codec(CIMAP::kDefaultSessionTimeout, TicketCipher(ProcessTicketKey()), AgingClock);
  Bstr aged;
  EXPECT_EQ(codec.Refresh(BstrView(ticket), aged.Out()), S_OK);
  return aged;
}

std::optional<ErrorTexts> TakeError() {
  ErrorTexts texts;
  if (!TakeThreadError(&texts)) return std::nullopt;
  return texts;
}

std::optional<std::string> TakeErrorDescription() {
  std::optional<ErrorTexts> texts = TakeError();
  if (!texts) return std::nullopt;
  return Utf16ToUtf8(texts->description);
}

std::string AgreeingAnswer(const std::string& line) {
  if (line == "SGG CAPABILITY") return "* CAPABILITY IMAP4rev1\r\nSGG OK CAPABILITY completed\r\n";
  if (line.rfind("SGG APPEND ", 0) == 0) return "+ Ready for literal data\r\n";
  // rfind(prefix, 0) == 0 tests for a prefix. The literal's size of 7 is the five bytes of
  // kAgreeingFetchText plus the CR LF that follows them.
  if (line.rfind("SGG FETCH ", 0) == 0) {
    return std::string("* 1 FETCH (FLAGS (\\Seen) BODY[] {7}\r\n") + kAgreeingFetchText +
           "\r\n)\r\nSGG OK FETCH completed\r\n";
  }
  return "SGG OK completed\r\n";
}

Bstr LogOnTo(std::uint16_t port, const char* user, const char* password) {
  Bstr ticket;
  // The port is passed as decimal text, for example 143 as "143".
  const HRESULT hr = TheObject().LogOn(Text("127.0.0.1").Get(), Text(std::to_string(port)).Get(), Text(user).Get(),
                                       Text(password).Get(), ticket.Out());
  // When the log-on fails, the description of the error it left is attached to the test failure.
  EXPECT_EQ(hr, S_OK) << TakeErrorDescription().value_or("");
  return ticket;
}

namespace {

SessionPtr SessionOf(BSTR ticket) {
  SessionPtr session;
  // When FindSession fails, a test failure is recorded and session stays null, which the callers
  // turn into 0 or an empty id.
  EXPECT_EQ(SessionManager::Instance().FindSession(ticket, &session), S_OK);
  return session;
}

}  // namespace

DWORD LastUseOf(BSTR ticket) {
  const SessionPtr session = SessionOf(ticket);
  return session ? session->LastUseTick() : 0;
}

std::u16string SessionIdOf(BSTR ticket) {
  const SessionPtr session = SessionOf(ticket);
  return session ? std::u16string(session->SessionId()) : std::u16string();
}

void ScopedTickOffset::Set(DWORD offset) { SetTickCountOffsetForTesting(offset); }

ScopedSystemCodePage::ScopedSystemCodePage(UINT codePage) { SetSystemAnsiCodePageForTesting(codePage); }

ScopedSystemCodePage::~ScopedSystemCodePage() { SetSystemAnsiCodePageForTesting(0); }

PortListener::PortListener(std::uint16_t port) {
  // SOCK_CLOEXEC keeps the socket from being inherited by any child process the tests start.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return;
  const int reuse = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On any failure the socket is closed and listener_ stays -1, so no thread starts, Listening()
  // reports false, and the destructor does nothing.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listener);
    return;
  }
  // listener_ is set before the thread starts, because AcceptLoop reads it.
  listener_ = listener;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

PortListener::~PortListener() {
  if (listener_ < 0) return;
  // The byte makes the wake end readable so AcceptLoop returns. join has to come before the
  // descriptors that thread polls are closed.
  if (::write(wake_[1], "x", 1) < 0) std::fprintf(stderr, "cannot wake the listener\n");
  acceptor_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void PortListener::AcceptLoop() {
  for (;;) {
    // Waits on both the listening socket and the wake pipe with no timeout (-1); a failed poll,
    // such as one interrupted by a signal, just tries again.
    pollfd ready[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) continue;
    // The wake pipe is checked first, so shutting down wins even when a connection is waiting.
    if (ready[1].revents & POLLIN) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // accepted_ is atomic because Accepted reads it from the test's thread while this thread
    // counts.
    accepted_++;
    ::close(connection);
  }
}

}  // namespace norva::imap::testing
