// What the tests of the IMAP automation object share: the process's one
// object, text helpers, tickets made older on purpose, the error a call left,
// a scripted server that agrees to every command, and a listener on a fixed
// port that only counts connections.
#pragma once

#include "imap_object.h"
#include "session_manager.h"

#include <norva/bstr.h>
#include <norva/error_info.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace norva::imap::testing {

// The process's one IMAP object, made on first use. It started the session
// manager, so its SessionTimeout puts set the manager's idle limit.
IIMAP& TheObject();

Bstr Text(std::string_view utf8);
std::string Utf8(BSTR text);
std::string Utf8(const Bstr& text);

// A ticket for the same session as ticket, stamped ageSeconds before now
// (to within half a second either way), made with the process's ticket key.
Bstr AgedTicket(BSTR ticket, int ageSeconds);

// The error info the calling thread's last report left, taken; nothing when
// none was left.
std::optional<ErrorTexts> TakeError();
// Just the description.
std::optional<std::string> TakeErrorDescription();

// The answer a server that agrees to everything gives to a command line:
// capabilities for CAPABILITY, a continuation for APPEND, a five-byte
// message for FETCH, and a bare OK for anything else (the literal of an
// APPEND included).
std::string AgreeingAnswer(const std::string& line);
inline constexpr char kAgreeingFetchText[] = "hello";

// Logs on to 127.0.0.1:port through the object; the ticket, or null (and a
// test failure) when the log-on fails.
Bstr LogOnTo(std::uint16_t port, const char* user = "alice", const char* password = "secret");

// What the session table holds for the session a valid ticket names: the
// tick count of its last use and the session id filed in its connection.
// 0 and an empty id (and a test failure) when there is no such session.
DWORD LastUseOf(BSTR ticket);
std::u16string SessionIdOf(BSTR ticket);

// Sets the tick counter's offset for its lifetime and puts it back to 0.
class ScopedTickOffset {
 public:
  explicit ScopedTickOffset(DWORD offset) { Set(offset); }
  ScopedTickOffset(const ScopedTickOffset&) = delete;
  ScopedTickOffset& operator=(const ScopedTickOffset&) = delete;
  ~ScopedTickOffset() { Set(0); }
  static void Set(DWORD offset);
};

// Replaces the system ANSI code page for its lifetime.
class ScopedSystemCodePage {
 public:
  explicit ScopedSystemCodePage(UINT codePage);
  ScopedSystemCodePage(const ScopedSystemCodePage&) = delete;
  ScopedSystemCodePage& operator=(const ScopedSystemCodePage&) = delete;
  ~ScopedSystemCodePage();
};

// Listens on 127.0.0.1:port and closes every connection it accepts at once,
// counting them.
class PortListener {
 public:
  explicit PortListener(std::uint16_t port);
  PortListener(const PortListener&) = delete;
  PortListener& operator=(const PortListener&) = delete;
  ~PortListener();

  // False when the port could not be bound (taken, or not allowed).
  bool Listening() const { return listener_ >= 0; }
  int Accepted() const { return accepted_.load(); }

 private:
  void AcceptLoop();

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
};

}  // namespace norva::imap::testing
