// Sessions in memory.
#include "session_store.h"

#include <sys/random.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace norva::serve {
namespace {

// Sweep scans the store at most once in each interval of this length.
constexpr auto kSweepInterval = std::chrono::seconds(30);

// getrandom may fill fewer bytes than asked, so the loop continues from the filled offset; a
// negative or zero return fails the whole draw.
bool RandomBytes(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
    if (got <= 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

// Two lowercase digits per byte, high nibble first: 0x3A becomes "3a", so 16 bytes give 32
// characters.
std::string Hex(const unsigned char* bytes, std::size_t size) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0xF]);
  }
  return text;
}

// Ends sessions outside the store's lock: their values may be objects whose
// release takes time or calls back.
void ReleaseAll(std::vector<std::shared_ptr<SessionState>>& ended) {
  // Clearing the vector drops the store's last references here as well, outside the lock.
  for (const auto& session : ended) session->Release();
  ended.clear();
}

}  // namespace

SessionState::SessionState(std::u16string id, LONG timeoutMinutes, UINT codePage, Clock::time_point now)
    : id_(std::move(id)), timeoutMinutes_(timeoutMinutes), codePage_(codePage), lastAccess_(now) {}

// Each member takes the session's own lock, so concurrent pages of one browser see whole values.
HRESULT SessionState::GetValue(std::u16string_view name, VARIANT* value) const {
  std::lock_guard lock(mutex_);
  return values_.Get(name, value);
}

HRESULT SessionState::PutValue(std::u16string_view name, const VARIANT& value) {
  std::lock_guard lock(mutex_);
  return values_.Put(name, value);
}

LONG SessionState::TimeoutMinutes() const {
  std::lock_guard lock(mutex_);
  return timeoutMinutes_;
}

void SessionState::SetTimeoutMinutes(LONG minutes) {
  std::lock_guard lock(mutex_);
  timeoutMinutes_ = minutes;
}

UINT SessionState::CodePage() const {
  std::lock_guard lock(mutex_);
  return codePage_;
}

void SessionState::SetCodePage(UINT codePage) {
  std::lock_guard lock(mutex_);
  codePage_ = codePage;
}

// The comparison is strict: with a 20-minute timeout, a session is still live at exactly 20
// minutes after its last access. The caller must hold mutex_.
bool SessionState::ExpiredLocked(Clock::time_point now) const {
  return now - lastAccess_ > std::chrono::minutes(timeoutMinutes_);
}

bool SessionState::Touch(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // An expired session is not revived by a later request; lastAccess_ moves only while the session
  // is live.
  if (ExpiredLocked(now)) return false;
  lastAccess_ = now;
  return true;
}

bool SessionState::ExpiredAt(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  return ExpiredLocked(now);
}

void SessionState::Release() {
  std::unique_lock lock(mutex_);
  // TakeAll moves the values into a local under the lock; they are destroyed when the function
  // returns, after the unlock, so releasing them never runs with mutex_ held.
  auto values = values_.TakeAll();
  lock.unlock();
}

SessionStore::SessionStore(LONG timeoutMinutes, UINT codePage)
    : timeoutMinutes_(timeoutMinutes), codePage_(codePage), lastSweep_(SessionState::Clock::now()) {}

SessionStore::~SessionStore() { Clear(); }

std::shared_ptr<SessionState> SessionStore::Find(std::string_view token) {
  const auto now = SessionState::Clock::now();
  // Sweep takes the store's lock itself, so it runs before this function locks.
  Sweep(now);
  std::vector<std::shared_ptr<SessionState>> ended;
  std::shared_ptr<SessionState> session;
  {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(std::string(token));
    if (found == sessions_.end()) return nullptr;
    // An expired session found by lookup is removed now rather than at the next sweep, and the
    // caller gets null.
    if (found->second->Touch(now)) {
      session = found->second;
    } else {
      ended.push_back(std::move(found->second));
      sessions_.erase(found);
    }
  }
  ReleaseAll(ended);
  return session;
}

HRESULT SessionStore::Create(std::shared_ptr<SessionState>* session, std::string* token) {
  unsigned char secret[16];
  std::uint64_t number = 0;
  // The token and the visible id come from separate random draws, so Session.SessionID gives no
  // part of the cookie's token.
  if (!RandomBytes(secret, sizeof secret) || !RandomBytes(&number, sizeof number)) return E_FAIL;
  char id[24];
  // The shift keeps the number below 2^63: at most 19 decimal digits plus the terminator, which
  // fits in 24 bytes.
  std::snprintf(id, sizeof id, "%" PRIu64, number >> 1);
  *token = Hex(secret, sizeof secret);
  std::u16string identity;
  // The id is only ASCII digits, so widening each char to char16_t is exact.
  for (const char* c = id; *c; ++c) identity.push_back(static_cast<char16_t>(*c));
  *session =
      std::make_shared<SessionState>(std::move(identity), timeoutMinutes_, codePage_, SessionState::Clock::now());
  // The lock covers only the insert; a repeated token would replace the existing entry.
  std::lock_guard lock(mutex_);
  sessions_[*token] = *session;
  return S_OK;
}

void SessionStore::Remove(std::string_view token) {
  std::vector<std::shared_ptr<SessionState>> ended;
  {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(std::string(token));
    if (found == sessions_.end()) return;
    ended.push_back(std::move(found->second));
    sessions_.erase(found);
  }
  ReleaseAll(ended);
}

void SessionStore::Clear() {
  std::vector<std::shared_ptr<SessionState>> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto& entry : sessions_) ended.push_back(std::move(entry.second));
    sessions_.clear();
  }
  ReleaseAll(ended);
}

void SessionStore::Sweep(SessionState::Clock::time_point now) {
  std::vector<std::shared_ptr<SessionState>> ended;
  {
    std::lock_guard lock(mutex_);
    // The interval check and the update of lastSweep_ share the lock, so concurrent Finds start at
    // most one scan per interval.
    if (now - lastSweep_ < kSweepInterval) return;
    lastSweep_ = now;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      // ExpiredAt takes each session's lock while the store's lock is held, so the lock order is
      // store first, then session.
      if (it->second->ExpiredAt(now)) {
        ended.push_back(std::move(it->second));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  ReleaseAll(ended);
}

}  // namespace norva::serve
