// The process-wide owner of all mailbox sessions: logs users on, finds the
// session a ticket names, logs off, and keeps the table tidy from a
// housekeeping thread that closes idle sessions and keeps the others alive
// with NOOP.
#pragma once

#include "imap_connection.h"
#include "ticket_codec.h"

#include <norva/sync_event.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace norva::imap {

using SessionPtr = std::shared_ptr<CPop3ConnectionObject>;

class SessionManager {
 public:
  // Log-ons are refused while the table holds more than this many sessions.
  static constexpr std::size_t kMaxSessions = 1000;
  static constexpr DWORD kSweepIntervalMs = 120000;
  // A session idle (and not kept alive) this long gets a NOOP.
  static constexpr DWORD kKeepAliveMs = 300000;

  static SessionManager& Instance();
  ~SessionManager();

  // Starts the housekeeping thread; the idle limit and the ticket time-out
  // are timeoutSeconds. E_OUTOFMEMORY when the thread cannot be started.
  HRESULT Start(LONG timeoutSeconds);
  bool Started() const { return started_.load(); }
  void SetIdleLimit(LONG seconds) { idleLimitSeconds_.store(seconds); }
  LONG IdleLimit() const { return idleLimitSeconds_.load(); }

  // port may be null (143). Server, user and password are converted to the
  // thread's ANSI code page.
  HRESULT LogOn(BSTR server, BSTR port, BSTR user, BSTR password, BSTR* ticket);
  // The live session a valid ticket names; the caller keeps it alive while
  // it holds the pointer.
  HRESULT FindSession(BSTR ticket, SessionPtr* session);
  // S_OK, or S_FALSE when the session was already gone.
  HRESULT LogOut(BSTR ticket);

  // Closes sessions idle longer than the idle limit and sends NOOP to those
  // neither used nor kept alive for kKeepAliveMs. Runs every
  // kSweepIntervalMs on the housekeeping thread.
  void Sweep();
  std::size_t SessionCount();

 private:
  SessionManager();
  void Housekeeping();

  std::mutex tableLock_;
  std::map<std::u16string, SessionPtr> table_;
  std::atomic<bool> started_{false};
  std::atomic<LONG> idleLimitSeconds_{900};
  std::optional<TicketCodec> codec_;
  Event stop_{Event::Mode::AutoReset};
  std::thread housekeeping_;
};

// The port of a log-on: 143 for a null text, else the text read as a
// decimal number the way the C library's wcstol does (leading white space
// and a sign allowed, reading stops at the first non-digit, no digits: 0).
DWORD PortFromText(BSTR port);

// Milliseconds from `since` to `now` on the wrapping 32-bit tick counter,
// with the rule the sweep uses for a counter that wrapped.
DWORD IdleTime(DWORD now, DWORD since);

}  // namespace norva::imap
