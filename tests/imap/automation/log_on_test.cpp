// Log-on through the IMAP object: where the port text sends it, what a
// refused or unreachable server gives, and credentials with line breaks,
// which never reach the server.
#include "automation_test_support.h"
#include "completion_port_engine.h"
#include "dovecot_server.h"
#include "imap_errors.h"
#include "scripted_imap_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace norva::imap {
namespace {

using testing::ScriptedImapServer;
using testing::TakeError;
using testing::TakeErrorDescription;
using testing::Text;
using testing::TheObject;
using ::testing::Each;
using ::testing::IsEmpty;

constexpr HRESULT kConnectionRefused = WinsockHresult(10061);

// Each row pairs a port text with the DWORD PortFromText must give. Whitespace and one sign may
// lead, and text after the digits is ignored. No digits gives 0, and "0143" is read in base 10 as
// 143. Values past the long range clamp to 0x7FFFFFFF or 0x80000000, and a negative long becomes
// its DWORD bit pattern, so "-1" gives 0xFFFFFFFF. Only the null BSTR gives 143.
TEST(PortText, IsReadAsTheCLibraryReadsALong) {
  struct Case {
    std::optional<std::string> text;
    DWORD port;
  };
  const Case cases[] = {
      {std::nullopt, 143},
      {"993", 993},
      {"", 0},
      {"  +25x", 25},
      {"\t\n\v\f\r 110", 110},
      {"x25", 0},
      {"+", 0},
      {"- 5", 0},
      {"-1", 0xFFFFFFFF},
      {"0143", 143},
      {"65536", 65536},
      {"2147483647", 0x7FFFFFFF},
      {"2147483648", 0x7FFFFFFF},
      {"99999999999999999999999999", 0x7FFFFFFF},
      {"-2147483648", 0x80000000},
      {"-2147483649", 0x80000000},
      {"-99999999999999999999999999", 0x80000000},
  };
  for (const Case& c : cases) {
    // A null optional passes no string at all, which is not the same as the "" row.
    const Bstr text = c.text ? Text(*c.text) : Bstr();
    // The streamed text names the failing row, with "null" for the null BSTR.
    EXPECT_EQ(PortFromText(text.Get()), c.port) << (c.text ? *c.text : "null");
  }
}

class LogOnPort : public ::testing::Test {
 protected:
  // Logs on to 127.0.0.1 with the given port text against a listener that
  // closes at once; the log-on fails, having connected twice (once to make
  // the connection, once more to log in) if the port was right.
  void ExpectConnectionsTo(std::uint16_t port, BSTR portText) {
    testing::PortListener listener(port);
    // If the port cannot be bound, the test is skipped, since the accepted count would then say
    // nothing about where LogOn went.
    if (!listener.Listening()) GTEST_SKIP() << "port " << port << " cannot be bound here";
    Bstr ticket;
    const HRESULT hr = imap_.LogOn(Text("127.0.0.1").Get(), portText, Text("alice").Get(), Text("secret").Get(),
                                   ticket.Out());
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(listener.Accepted(), 2);
    // Takes the error description the failed log-on left, so it is not seen by a later test.
    TakeError();
  }

  IIMAP& imap_ = TheObject();
};

TEST_F(LogOnPort, WithoutAPortGoesTo143) { ExpectConnectionsTo(143, nullptr); }

TEST_F(LogOnPort, TheText993GoesTo993) { ExpectConnectionsTo(993, Text("993").Get()); }

TEST_F(LogOnPort, AnEmptyPortIsPort0WhichConnectsNowhere) {
  // Read before the call, so an equal count afterwards shows that no connection was added.
  const std::size_t connections = CompletionPortEngine::Instance().ConnectionCount();
  Bstr ticket;
  // The engine refuses to connect to port 0.
  EXPECT_EQ(imap_.LogOn(Text("127.0.0.1").Get(), Text("").Get(), Text("alice").Get(), Text("secret").Get(),
                        ticket.Out()),
            E_INVALIDARG);
  // On this refusal the ticket slot stays null.
  EXPECT_FALSE(ticket);
  EXPECT_EQ(CompletionPortEngine::Instance().ConnectionCount(), connections);
}

TEST_F(LogOnPort, LeadingSpaceSignAndTrailingTextAreAllowed) {
  ScriptedImapServer server;
  server.SetResponder(testing::AgreeingAnswer, 0);
  Bstr ticket;
  // The port text is read as in PortText. For a server on, say, port 50123, "  +50123x" gives
  // 50123, so the log-on must succeed.
  ASSERT_EQ(imap_.LogOn(Text("localhost").Get(), Text("  +" + std::to_string(server.Port()) + "x").Get(),
                        Text("alice").Get(), Text("secret").Get(), ticket.Out()),
            S_OK);
  // Logs out before Finish, which must then report nothing.
  EXPECT_EQ(imap_.LogOut(ticket.Get()), S_OK);
  EXPECT_THAT(server.Finish(), IsEmpty());
}

TEST_F(LogOnPort, ANonListeningPortIsRefused) {
  // The scripted server is destroyed when the block ends, so its port is known but has no listener
  // when LogOn connects.
  std::uint16_t port = 0;
  {
    ScriptedImapServer closedAgain;
    port = closedAgain.Port();
  }
  Bstr ticket;
  EXPECT_EQ(imap_.LogOn(Text("127.0.0.1").Get(), Text(std::to_string(port)).Get(), Text("alice").Get(),
                        Text("secret").Get(), ticket.Out()),
            kConnectionRefused);
  // A refused connection leaves no error description.
  EXPECT_FALSE(TakeError());
}

TEST(LogOnCredentials, LineBreaksAreRefusedBeforeAnythingIsSent) {
  IIMAP& imap = TheObject();
  struct Case {
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"al\rice", "secret"},
      {"al\nice", "secret"},
      {"alice\r\nSGG LOGOUT", "secret"},
      {"alice", "sec\r\nret"},
      {"alice", "secret\n"},
  };
  ScriptedImapServer server;
  const std::size_t sessions = SessionManager::Instance().SessionCount();
  // Each case makes one connection, which the server is told to expect and discard before the
  // call.
  for (const Case& c : cases) {
    // The connection is made, then the log-in refuses the credentials.
    server.AddDiscardedConnection();
    Bstr ticket;
    EXPECT_EQ(imap.LogOn(Text("127.0.0.1").Get(), Text(std::to_string(server.Port())).Get(), Text(c.user).Get(),
                         Text(c.password).Get(), ticket.Out()),
              E_INVALIDARG)
        << c.user << " / " << c.password;
    EXPECT_FALSE(ticket);
  }
  EXPECT_THAT(server.Finish(), IsEmpty());
  // No connection received any line, so no part of the credentials reached the server.
  EXPECT_THAT(server.Received(), Each(IsEmpty()));
  // No session outlives a refused case.
  EXPECT_EQ(SessionManager::Instance().SessionCount(), sessions);
}

TEST(LogOnCredentials, ARefusedLogInLeavesNoSessionAndTheServersText) {
  IIMAP& imap = TheObject();
  const std::uint16_t port = testing::DovecotPort();
  // Port 0 means no Dovecot is available, and the test stops there.
  ASSERT_NE(port, 0);
  const std::size_t sessions = SessionManager::Instance().SessionCount();
  const std::size_t connections = CompletionPortEngine::Instance().ConnectionCount();
  Bstr ticket;
  EXPECT_EQ(imap.LogOn(Text("127.0.0.1").Get(), Text(std::to_string(port)).Get(), Text(testing::kDovecotUser).Get(),
                       Text("not the password").Get(), ticket.Out()),
            E_SERVER_REFUSED);
  EXPECT_FALSE(ticket);
  // The description is the server's own refusal text.
  EXPECT_EQ(TakeErrorDescription(), "Authentication failed.");
  EXPECT_EQ(SessionManager::Instance().SessionCount(), sessions);
  // The refused log-on leaves neither a session nor an open connection behind.
  EXPECT_EQ(CompletionPortEngine::Instance().ConnectionCount(), connections);
}

}  // namespace
}  // namespace norva::imap
