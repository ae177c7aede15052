// The session table: its size limit, and the sweep that closes idle sessions
// and keeps the others alive with NOOP, with the tick counter moved by hand.
// Sessions talk to scripted servers, which count what they receive.
#include "automation_test_support.h"
#include "completion_port_engine.h"
#include "imap_errors.h"
#include "scripted_imap_server.h"

#include <norva/clock.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using testing::AgedTicket;
using testing::ScopedTickOffset;
using testing::ScriptedImapServer;
using testing::LastUseOf;
using testing::TakeError;
using testing::Text;
using testing::TheObject;
using Script = ScriptedImapServer::Script;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

// Nine hundred seconds in milliseconds: the idle limit while SessionTimeout is 900.
constexpr DWORD kLimitMs = 900000;

TEST(IdleTime, CountsOneMillisecondLessWhenTheCounterWrapped) {
  struct Case {
    DWORD now;
    DWORD since;
    DWORD idle;
  };
  // When now is below since the counter has wrapped, and the 32-bit difference comes out one less.
  // For example {5, 0xFFFFFFFF} gives 5 - 0xFFFFFFFF = 6, minus 1 = 5. Likewise {10, 20} gives
  // 0xFFFFFFF6 - 1 = 0xFFFFFFF5.
  const Case cases[] = {
      {1000, 400, 600},
      {5, 5, 0},
      {0xFFFFFFFF, 0, 0xFFFFFFFF},
      {5, 0xFFFFFFFF, 5},
      {0, 0xFFFFFFFF, 0},
      {10, 20, 0xFFFFFFF5},
  };
  for (const Case& c : cases) EXPECT_EQ(IdleTime(c.now, c.since), c.idle) << c.now << " since " << c.since;
}

class SessionTable : public ::testing::Test {
 protected:
  // Records the session and connection counts, so TearDown can check the test left no session or
  // connection behind.
  void SetUp() override {
    server_.SetResponder(testing::AgreeingAnswer, 0);
    sessions_ = manager_.SessionCount();
    connections_ = engine_.ConnectionCount();
    TakeError();
  }

  void TearDown() override {
    // Every ticket is logged out, even those whose session a sweep has already ended, so LogOut's
    // result is ignored. The tick offset and time-out are then reset so later tests start from the
    // defaults.
    for (const Bstr& ticket : tickets_) imap_.LogOut(ticket.Get());
    ScopedTickOffset::Set(0);
    EXPECT_EQ(imap_.put_SessionTimeout(CIMAP::kDefaultSessionTimeout), S_OK);
    EXPECT_THAT(server_.Finish(), IsEmpty());
    EXPECT_EQ(manager_.SessionCount(), sessions_);
    EXPECT_EQ(engine_.ConnectionCount(), connections_);
  }

  // A session on the agreeing server; its ticket, and the index of its
  // connection at the server.
  struct Logged {
    BSTR ticket;
    std::size_t connection;
  };
  Logged LogOn() {
    tickets_.push_back(testing::LogOnTo(server_.Port()));
    // The session's connection is taken to be the one the server accepted last. Its index into
    // Received is ConnectionsAccepted - 1.
    return {tickets_.back().Get(), static_cast<std::size_t>(server_.ConnectionsAccepted() - 1)};
  }

  bool Alive(BSTR ticket) {
    SessionPtr session;
    const HRESULT hr = manager_.FindSession(ticket, &session);
    // Any answer other than found or not found fails the test. Only S_OK counts as alive.
    EXPECT_TRUE(hr == S_OK || hr == E_SESSION_NOT_FOUND) << std::hex << hr;
    return hr == S_OK;
  }

  std::vector<std::string> Lines(std::size_t connection) { return server_.Received().at(connection); }

  // Counts lines on that connection equal to "SGG NOOP" exactly.
  long Noops(std::size_t connection) {
    const std::vector<std::string> lines = Lines(connection);
    return std::count(lines.begin(), lines.end(), "SGG NOOP");
  }

  IIMAP& imap_ = TheObject();
  SessionManager& manager_ = SessionManager::Instance();
  CompletionPortEngine& engine_ = CompletionPortEngine::Instance();
  ScriptedImapServer server_;
  std::vector<Bstr> tickets_;
  std::size_t sessions_ = 0;
  std::size_t connections_ = 0;
};

// An idle time equal to the limit keeps the session and draws a keep-alive NOOP. One millisecond
// more ends it and closes its socket without sending LOGOUT, after which LogOut answers S_FALSE.
TEST_F(SessionTable, ASessionIdleExactlyTheLimitSurvivesAndOneMillisecondMoreEndsIt) {
  const Logged session = LogOn();
  const DWORD lastUse = LastUseOf(session.ticket);
  manager_.SweepAt(lastUse + kLimitMs);
  EXPECT_TRUE(Alive(session.ticket));
  EXPECT_EQ(Noops(session.connection), 1) << "idle for more than five minutes";
  manager_.SweepAt(lastUse + kLimitMs + 1);
  EXPECT_FALSE(Alive(session.ticket));
  EXPECT_EQ(engine_.ConnectionCount(), connections_) << "the connection is closed";
  EXPECT_THAT(Lines(session.connection), Not(Contains("SGG LOGOUT")));
  EXPECT_EQ(imap_.LogOut(session.ticket), S_FALSE);
}

TEST_F(SessionTable, IdleSessionsGetANoopAtEveryThirdSweepAndBusyOnesNone) {
  // An idle limit of an hour keeps the idle session through nine sweeps.
  ASSERT_EQ(imap_.put_SessionTimeout(3600), S_OK);
  const Logged idle = LogOn();
  const Logged busy = LogOn();
  std::vector<long> noops;
  for (DWORD sweep = 1; sweep <= 9; ++sweep) {
    // The busy session is used 60 seconds before each sweep, which keeps it short of the
    // keep-alive threshold. The idle session was last used at log-on.
    ScopedTickOffset::Set(sweep * SessionManager::kSweepIntervalMs - 60000);
    ASSERT_EQ(imap_.SelectFolder(busy.ticket, Text("INBOX").Get()), S_OK);
    ScopedTickOffset::Set(sweep * SessionManager::kSweepIntervalMs);
    manager_.Sweep();
    noops.push_back(Noops(idle.connection));
  }
  // The first sweep more than 300000 ms after the last use, then every
  // 360 seconds.
  EXPECT_THAT(noops, ElementsAreArray({0, 0, 1, 1, 1, 2, 2, 2, 3}));
  EXPECT_EQ(Noops(busy.connection), 0);
  EXPECT_TRUE(Alive(idle.ticket));
  EXPECT_TRUE(Alive(busy.ticket));
}

TEST_F(SessionTable, AWrappedTickCounterDoesNotEndASessionEarly) {
  // The counter reads five seconds before it wraps when the session is used.
  const DWORD offset = 0xFFFFFFFF - 5000 - GetTickCount();
  ScopedTickOffset::Set(offset);
  const Logged session = LogOn();
  const DWORD lastUse = LastUseOf(session.ticket);
  ASSERT_GT(lastUse, 0xFFFF0000u);
  ScopedTickOffset::Set(offset + 200000);
  ASSERT_LT(GetTickCount(), lastUse);
  // Only 200 seconds of real idle time have passed across the wrap, so the session stays and no
  // NOOP is due yet.
  manager_.Sweep();
  EXPECT_TRUE(Alive(session.ticket));
  EXPECT_EQ(Noops(session.connection), 0);
  // lastUse + kLimitMs wraps past zero. Because idle time counts one less across a wrap, the limit
  // + 1 still survives and the limit + 2 ends the session.
  manager_.SweepAt(lastUse + kLimitMs);
  EXPECT_TRUE(Alive(session.ticket));
  manager_.SweepAt(lastUse + kLimitMs + 1);
  EXPECT_TRUE(Alive(session.ticket)) << "across the wrap the idle time counts one less";
  manager_.SweepAt(lastUse + kLimitMs + 2);
  EXPECT_FALSE(Alive(session.ticket));
}

TEST_F(SessionTable, TheIdleLimitFollowsSessionTimeoutWhileTicketsKeep900Seconds) {
  // Setting SessionTimeout also sets the manager's idle limit, which is in seconds. The ticket age
  // checks differ: GetSessionID uses the object's 60 seconds, while SelectFolder uses a fixed 900.
  ASSERT_EQ(imap_.put_SessionTimeout(60), S_OK);
  EXPECT_EQ(manager_.IdleLimit(), 60);
  const Logged session = LogOn();
  const Bstr twoMinutesOld = AgedTicket(session.ticket, 120);
  Bstr id;
  EXPECT_EQ(imap_.GetSessionID(twoMinutesOld.Get(), id.Out()), E_SESSION_TIMEOUT) << "the object's 60 seconds";
  // Clears the time-out description GetSessionID left, before the next call.
  TakeError();
  EXPECT_EQ(imap_.SelectFolder(twoMinutesOld.Get(), Text("INBOX").Get()), S_OK) << "the manager's 900 seconds";
  const DWORD selected = LastUseOf(session.ticket);
  // With the 60-second idle limit the session survives 60000 ms and is ended at 60001.
  manager_.SweepAt(selected + 60000);
  EXPECT_TRUE(Alive(session.ticket));
  manager_.SweepAt(selected + 60001);
  EXPECT_FALSE(Alive(session.ticket));
  // The ticket still decodes and is young enough, but the session it names is gone.
  EXPECT_EQ(imap_.SelectFolder(twoMinutesOld.Get(), Text("INBOX").Get()), E_SESSION_NOT_FOUND);
  ASSERT_EQ(imap_.put_SessionTimeout(900), S_OK);
  EXPECT_EQ(manager_.IdleLimit(), 900);
}

TEST(SessionKeepAlive, ASessionWhoseNoopFailsIsEnded) {
  struct Case {
    const char* name;
    Script script;
  };
  // Both scripts log in and then fail the NOOP: one drops the connection, the other answers only
  // after four seconds.
  Case cases[] = {
      {"connection reset", std::move(Script().LogIn("alice secret").Expect("SGG NOOP").Reset())},
      {"answer after four seconds",
       std::move(Script().LogIn("alice secret").Expect("SGG NOOP").Pause(4s).Send("SGG OK NOOP completed\r\n"))},
  };
  SessionManager& manager = SessionManager::Instance();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedImapServer server;
    server.AddDiscardedConnection();
    server.Add(std::move(c.script));
    const Bstr ticket = testing::LogOnTo(server.Port());
    ASSERT_TRUE(ticket);
    const DWORD lastUse = LastUseOf(ticket.Get());
    // At exactly kKeepAliveMs of idle time no NOOP is sent; one millisecond later it is. Its
    // failure ends the session.
    manager.SweepAt(lastUse + SessionManager::kKeepAliveMs);
    SessionPtr session;
    EXPECT_EQ(manager.FindSession(ticket.Get(), &session), S_OK) << "no NOOP yet";
    // Releases the test's reference to the session before the sweep that ends it.
    session.reset();
    manager.SweepAt(lastUse + SessionManager::kKeepAliveMs + 1);
    EXPECT_EQ(manager.FindSession(ticket.Get(), &session), E_SESSION_NOT_FOUND);
    // The last connection saw only the capability query, the login and the NOOP. No LOGOUT is sent
    // for a session ended this way.
    EXPECT_EQ(server.Received().back(), std::vector<std::string>({"SGG CAPABILITY", "SGG LOGIN alice secret", "SGG NOOP"}));
    EXPECT_THAT(server.Finish(), IsEmpty());
  }
}

// Raises the open-file limit to what the process may have: a thousand
// sessions need a thousand sockets here and as many at the server.
void AllowManyOpenFiles() {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  // 2200 covers 1001 sockets here, as many at the server, and some to spare.
  ASSERT_GE(limit.rlim_cur, 2200u) << "too few open files allowed for a thousand sessions";
}

// The limit is checked before connecting. kMaxSessions open sessions still accept one more,
// reaching kMaxSessions + 1. The next log-on is refused with no ticket, no error info and no new
// connection. After one log-out, log-on works again.
TEST_F(SessionTable, LogOnIsRefusedOnlyWhenMoreThan1000SessionsAreOpen) {
  AllowManyOpenFiles();
  const Bstr server = Text("127.0.0.1");
  const Bstr port = Text(std::to_string(server_.Port()));
  const Bstr user = Text("alice");
  const Bstr password = Text("secret");
  // Calls the session manager directly, not through the IMAP object.
  auto logOn = [&](Bstr* ticket) { return manager_.LogOn(server.Get(), port.Get(), user.Get(), password.Get(), ticket->Out()); };
  while (manager_.SessionCount() < SessionManager::kMaxSessions) {
    Bstr ticket;
    ASSERT_EQ(logOn(&ticket), S_OK) << "at " << manager_.SessionCount() << " sessions";
    // Each ticket is kept in tickets_ so TearDown logs all of them out.
    tickets_.push_back(std::move(ticket));
  }
  Bstr thousandAndFirst;
  ASSERT_EQ(logOn(&thousandAndFirst), S_OK) << "1000 sessions still take one more";
  tickets_.push_back(std::move(thousandAndFirst));
  EXPECT_EQ(manager_.SessionCount(), SessionManager::kMaxSessions + 1);
  const int connections = server_.ConnectionsAccepted();
  Bstr refused;
  EXPECT_EQ(logOn(&refused), E_TOO_MANY_SESSIONS);
  EXPECT_FALSE(refused);
  EXPECT_FALSE(TakeError());
  EXPECT_EQ(server_.ConnectionsAccepted(), connections) << "a refused log-on connects nowhere";
  ASSERT_EQ(manager_.LogOut(tickets_.back().Get()), S_OK);
  tickets_.pop_back();
  Bstr again;
  EXPECT_EQ(logOn(&again), S_OK) << "back at 1000 sessions";
  tickets_.push_back(std::move(again));
}

}  // namespace
}  // namespace norva::imap
