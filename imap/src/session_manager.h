// The process-wide owner of all mailbox sessions: logs users on, finds the
// session a ticket names, logs off, and keeps the table tidy from a
// housekeeping thread that closes idle sessions and keeps the others alive
// with NOOP.
#pragma once

#include "imap_connection.h"
#include "ticket_codec.h"

#include <norva/sync_event.h>

#include <atomic>
#include <functional>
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
  // kSweepIntervalMs on the housekeeping thread, reading the tick counter
  // once.
  void Sweep();
  // The sweep as it runs when the tick counter reads now.
  void SweepAt(DWORD now);
  std::size_t SessionCount();

 private:
  SessionManager();
  void Housekeeping();
  // Files a logged-on connection under its session id.
  HRESULT Insert(std::u16string_view sessionId, std::unique_ptr<CPop3ConnectionObject> connection);

  std::mutex tableLock_;
  // Keyed by session id. Every id is a GUID in registry form, all of one
  // shape, so ordering them by code unit gives the order a locale-aware
  // comparison gives.
  std::map<std::u16string, SessionPtr, std::less<>> table_;
  std::atomic<bool> started_{false};
  std::atomic<LONG> idleLimitSeconds_{900};
  std::optional<TicketCodec> codec_;
  Event stop_{Event::Mode::AutoReset};
  std::thread housekeeping_;
};

// The port of a log-on: 143 for a null text, else the text read as a
// decimal number the way the C library's wcstol reads a 32-bit long
// (leading white space and a sign allowed, reading stops at the first
// non-digit, no digits: 0, out of range: the nearest limit), as unsigned.
DWORD PortFromText(BSTR port);

// Milliseconds from `since` to `now` on the wrapping 32-bit tick counter,
// with the rule the sweep uses for a counter that wrapped.
DWORD IdleTime(DWORD now, DWORD since);

}  // namespace norva::imap
