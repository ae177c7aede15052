// The session table, log-on and log-out, and the housekeeping sweep.
#include "session_manager.h"

#include "completion_port_engine.h"
#include "imap_errors.h"

#include <norva/clock.h>
#include <norva/codepage.h>
#include <norva/hosting/text.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace norva::imap {
namespace {

// A UTF-16 text as bytes of the thread's ANSI code page.
HRESULT ToThreadCodePage(BSTR text, std::string* bytes) {
  // Null and empty texts give an empty byte string.
  bytes->clear();
  if (SysStringLen(text) == 0) return S_OK;
  BSTR converted = nullptr;
  HRESULT hr = hosting::WideToByteString(CP_THREAD_ACP, text, static_cast<int>(SysStringLen(text)), &converted);
  if (FAILED(hr)) return hr;
  Bstr owned = Bstr::Attach(converted);
  // The converted BSTR carries bytes, so its byte length, not SysStringLen, sizes the copy. owned
  // frees it on return.
  bytes->assign(reinterpret_cast<const char*>(converted), SysStringByteLen(converted));
  return S_OK;
}

// Counts as space the blank and the control characters from tab through CR.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

DWORD PortFromText(BSTR port) {
  // A null port means 143. An empty or non-numeric port reads as 0, because parsing stops at the
  // first non-digit.
  if (!port) return 143;
  // Magnitudes are counted only this far: one more than any 32-bit long can
  // take is enough to tell that the value is out of range.
  constexpr std::int64_t kBeyondRange = std::int64_t{INT32_MAX} + 2;
  const std::u16string_view text = BstrView(port);
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    magnitude = std::min(kBeyondRange, magnitude * 10 + (text[i] - u'0'));
  const std::int64_t value = negative ? std::max<std::int64_t>(-magnitude, INT32_MIN)
                                      : std::min<std::int64_t>(magnitude, INT32_MAX);
  // Values are clamped to the 32-bit long range before the cast. "99999999999" gives 2147483647,
  // and "-1" gives 0xFFFFFFFF.
  return static_cast<DWORD>(static_cast<LONG>(value));
}

// Tick counts are unsigned milliseconds, so a since lying ahead of now means the counter wrapped.
// Example: now 5 and since 0xFFFFFFFB subtract unsigned to 10, then minus 1 gives 9.
DWORD IdleTime(DWORD now, DWORD since) { return since > now ? now - since - 1 : now - since; }

SessionManager& SessionManager::Instance() {
  // A function-local static, built once on first use. Its destructor stops the housekeeping thread
  // when the process ends.
  static SessionManager manager;
  return manager;
}

// The engine is made first, so that it outlives the sessions this table
// owns when the process ends.
SessionManager::SessionManager() { CompletionPortEngine::Instance(); }

SessionManager::~SessionManager() {
  // Signals the housekeeping loop and waits for it, so no sweep runs while the table is being
  // destroyed.
  if (housekeeping_.joinable()) {
    stop_.Set();
    housekeeping_.join();
  }
}

HRESULT SessionManager::Start(LONG timeoutSeconds) {
  idleLimitSeconds_.store(timeoutSeconds);
  // The codec is built before the thread. If the thread cannot be made, the codec is dropped again
  // and started_ stays false.
  codec_.emplace(static_cast<DWORD>(timeoutSeconds));
  try {
    housekeeping_ = std::thread([this] { Housekeeping(); });
  } catch (const std::system_error&) {
    codec_.reset();
    return E_OUTOFMEMORY;
  }
  started_.store(true);
  return S_OK;
}

// Wait returns true once stop_ is set; until then a sweep runs every kSweepIntervalMs.
void SessionManager::Housekeeping() {
  while (!stop_.Wait(kSweepIntervalMs)) Sweep();
}

HRESULT SessionManager::LogOn(BSTR server, BSTR port, BSTR user, BSTR password, BSTR* ticket) {
  if (!ticket) return E_POINTER;
  if (!codec_) return E_UNEXPECTED;
  // Log-on is refused only when the table already holds more than kMaxSessions.
  if (SessionCount() > kMaxSessions) return E_TOO_MANY_SESSIONS;
  const DWORD portNumber = PortFromText(port);

  std::string host, userName, secret;
  HRESULT hr = ToThreadCodePage(server, &host);
  if (FAILED(hr)) return hr;
  std::unique_ptr<CPop3ConnectionObject> connection;
  // The connection is made before user and password are converted. Any failure from here until
  // insertion drops it when the unique_ptr goes out of scope.
  hr = CompletionPortEngine::Instance().CreateConnection(host.c_str(), portNumber, &connection);
  if (FAILED(hr)) return hr;
  hr = ToThreadCodePage(user, &userName);
  if (SUCCEEDED(hr)) hr = ToThreadCodePage(password, &secret);
  if (SUCCEEDED(hr)) hr = connection->LogIn(userName.c_str(), secret.c_str());
  if (FAILED(hr)) return hr;

  Bstr newTicket, sessionId;
  // A ticket is issued only after the log-in succeeded. It is handed to the caller only after its
  // session has been inserted.
  hr = codec_->Issue(newTicket.Out(), sessionId.Out());
  if (FAILED(hr)) return hr;
  if (!sessionId || !connection) return E_FAIL;
  hr = connection->SetSessionId(sessionId.View());
  if (FAILED(hr)) return hr;
  hr = Insert(sessionId.View(), std::move(connection));
  if (FAILED(hr)) return hr;
  *ticket = newTicket.Detach();
  return S_OK;
}

HRESULT SessionManager::Insert(std::u16string_view sessionId, std::unique_ptr<CPop3ConnectionObject> connection) {
  try {
    SessionPtr session(std::move(connection));
    std::u16string key(sessionId);
    std::lock_guard lock(tableLock_);
    table_.emplace(std::move(key), std::move(session));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT SessionManager::FindSession(BSTR ticket, SessionPtr* session) {
  if (!session) return E_POINTER;
  // The output is emptied first, so every failure leaves it null.
  session->reset();
  if (!codec_) return E_UNEXPECTED;
  Bstr sessionId;
  HRESULT hr = codec_->Validate(BstrView(ticket), sessionId.Out());
  // Codec errors such as a malformed or timed-out ticket are returned before the table is touched.
  if (FAILED(hr)) return hr;
  std::lock_guard lock(tableLock_);
  auto found = table_.find(sessionId.View());
  if (found == table_.end()) return E_SESSION_NOT_FOUND;
  *session = found->second;
  return S_OK;
}

HRESULT SessionManager::LogOut(BSTR ticket) {
  if (!codec_) return E_UNEXPECTED;
  Bstr sessionId;
  HRESULT hr = codec_->Validate(BstrView(ticket), sessionId.Out());
  if (FAILED(hr)) return hr;
  std::lock_guard lock(tableLock_);
  auto found = table_.find(sessionId.View());
  // A session that is not in the table answers S_FALSE.
  if (found == table_.end()) return S_FALSE;
  SessionPtr session = std::move(found->second);
  // The entry is removed before LOGOUT is sent, all under tableLock_. No other call can find the
  // session while it says goodbye.
  table_.erase(found);
  // Only a connection that is not broken says goodbye; the answer does not
  // matter.
  session->Logout();
  return S_OK;
}

void SessionManager::Sweep() { SweepAt(GetTickCount()); }

void SessionManager::SweepAt(DWORD now) {
  // Converts seconds to milliseconds, so a 900-second limit gives 900000.
  const DWORD limit = static_cast<DWORD>(idleLimitSeconds_.load()) * 1000u;
  std::lock_guard lock(tableLock_);
  for (auto entry = table_.begin(); entry != table_.end();) {
    CPop3ConnectionObject& session = *entry->second;
    const DWORD idle = IdleTime(now, session.LastUseTick());
    // Sessions idle longer than the limit are removed without a LOGOUT.
    if (idle > limit) {
      entry = table_.erase(entry);
      continue;
    }
    const DWORD sinceKeepAlive = IdleTime(now, session.LastKeepAliveTick());
    // A NOOP goes out only when both the last use and the last keep-alive lie more than
    // kKeepAliveMs back. Noop calls MarkKeepAlive rather than MarkUse. The NOOP runs under
    // tableLock_, and a failed one removes the session.
    if (std::min(idle, sinceKeepAlive) < kKeepAliveMs + 1 || SUCCEEDED(session.Noop())) {
      ++entry;
      continue;
    }
    entry = table_.erase(entry);
  }
}

std::size_t SessionManager::SessionCount() {
  std::lock_guard lock(tableLock_);
  return table_.size();
}

}  // namespace norva::imap
