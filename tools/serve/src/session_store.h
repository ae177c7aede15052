// Sessions: per-browser state kept in memory behind a random cookie, ended
// after a time without requests.
#pragma once

#include <norva/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "named_values.h"

namespace norva::serve {

// The cookie that carries a browser's session token.
inline constexpr std::string_view kSessionCookieName = "NORVASESSIONID";

// One session's state; every member locks, so concurrent pages of one
// browser can share it.
class SessionState {
 public:
  using Clock = std::chrono::steady_clock;

  SessionState(std::u16string id, LONG timeoutMinutes, UINT codePage, Clock::time_point now);

  // The identity pages see (Session.SessionID); not the cookie's token.
  const std::u16string& Id() const { return id_; }
  HRESULT GetValue(std::u16string_view name, VARIANT* value) const;
  HRESULT PutValue(std::u16string_view name, const VARIANT& value);
  LONG TimeoutMinutes() const;
  void SetTimeoutMinutes(LONG minutes);
  UINT CodePage() const;
  void SetCodePage(UINT codePage);

  // Marks a request; false when the session had already expired.
  bool Touch(Clock::time_point now);
  bool ExpiredAt(Clock::time_point now) const;
  // Lets go of the values (the session has ended).
  void Release();

 private:
  bool ExpiredLocked(Clock::time_point now) const;

  const std::u16string id_;
  mutable std::mutex mutex_;
  NamedValues values_;
  LONG timeoutMinutes_;
  UINT codePage_;
  Clock::time_point lastAccess_;
};

class SessionStore {
 public:
  SessionStore(LONG timeoutMinutes, UINT codePage);
  ~SessionStore();
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  // The live session of a token, marked as used; null when there is none.
  std::shared_ptr<SessionState> Find(std::string_view token);
  // A new session and its token (32 hexadecimal digits of 128 random bits).
  HRESULT Create(std::shared_ptr<SessionState>* session, std::string* token);
  void Remove(std::string_view token);
  // Ends every session.
  void Clear();

 private:
  // Drops expired sessions, at most every half minute.
  void Sweep(SessionState::Clock::time_point now);

  const LONG timeoutMinutes_;
  const UINT codePage_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<SessionState>> sessions_;
  SessionState::Clock::time_point lastSweep_;
};

}  // namespace norva::serve
