// Tickets through the IMAP object: refreshing keeps the session, a ticket is
// good for the time-out and not a second longer, the object's own time-out
// governs RefreshTicket and GetSessionID while every session member uses the
// session manager's, and a ticket outlives its session.
#include "automation_test_support.h"
#include "imap_errors.h"
#include "scripted_imap_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace norva::imap {
namespace {

using testing::AgedTicket;
using testing::ScriptedImapServer;
using testing::TakeError;
using testing::TakeErrorDescription;
using testing::Text;
using testing::TheObject;
using ::testing::IsEmpty;

// The exact description every E_SESSION_TIMEOUT in these tests must leave.
constexpr char kTimeoutText[] = "Session is timeout. Please log in again.";

class TicketLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.SetResponder(testing::AgreeingAnswer, 0);
    ticket_ = testing::LogOnTo(server_.Port());
    ASSERT_TRUE(ticket_);
    // Clears any error log-on left, so each test sees only the errors of its own calls.
    TakeError();
  }

  void TearDown() override {
    // The time-out is restored before LogOut. LogOut's result is ignored because several tests
    // have already logged the ticket out.
    EXPECT_EQ(imap_.put_SessionTimeout(CIMAP::kDefaultSessionTimeout), S_OK);
    imap_.LogOut(ticket_.Get());
    EXPECT_THAT(server_.Finish(), IsEmpty());
  }

  HRESULT Select(const Bstr& ticket) { return imap_.SelectFolder(ticket.Get(), Text("INBOX").Get()); }

  HRESULT SessionId(const Bstr& ticket, Bstr* id) { return imap_.GetSessionID(ticket.Get(), id->Out()); }

  IIMAP& imap_ = TheObject();
  ScriptedImapServer server_;
  Bstr ticket_;
};

TEST_F(TicketLifetime, ARefreshedTicketNamesTheSameSession) {
  const std::u16string_view text = ticket_.View();
  EXPECT_EQ(text.size(), 160u);
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
  }));
  Bstr refreshed;
  ASSERT_EQ(imap_.RefreshTicket(ticket_.Get(), refreshed.Out()), S_OK);
  Bstr id;
  Bstr refreshedId;
  ASSERT_EQ(SessionId(ticket_, &id), S_OK);
  ASSERT_EQ(SessionId(refreshed, &refreshedId), S_OK);
  // The refreshed ticket names the same 38-character session id, the one SessionIdOf reads from
  // the original ticket.
  EXPECT_EQ(id.View(), refreshedId.View());
  EXPECT_EQ(id.Length(), 38u);
  EXPECT_EQ(id.View(), testing::SessionIdOf(ticket_.Get()));
  EXPECT_EQ(Select(refreshed), S_OK);
}

// Ages are accurate to half a second, so T − 1 and T + 1 fall clearly on
// their sides of the limit.
TEST_F(TicketLifetime, ATicketIsGoodForTheTimeOutAndNotASecondLonger) {
  struct Case {
    LONG objectTimeout;
    int age;
    HRESULT sessionIdResult;  // the object's time-out
    HRESULT selectResult;     // the session manager's 900 seconds
  };
  // Each row pairs a time-out with ages one second either side of it. The object's setting decides
  // GetSessionID, while SelectFolder always uses 900. For example 60/61 times out GetSessionID but
  // still selects, and 2000/1999 is the reverse.
  const Case cases[] = {
      {900, 899, S_OK, S_OK},
      {900, 901, E_SESSION_TIMEOUT, E_SESSION_TIMEOUT},
      {60, 59, S_OK, S_OK},
      {60, 61, E_SESSION_TIMEOUT, S_OK},
      {2000, 1999, S_OK, E_SESSION_TIMEOUT},
      {2000, 2001, E_SESSION_TIMEOUT, E_SESSION_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "time-out " << c.objectTimeout << ", age " << c.age);
    ASSERT_EQ(imap_.put_SessionTimeout(c.objectTimeout), S_OK);
    const Bstr aged = AgedTicket(ticket_.Get(), c.age);
    Bstr id;
    EXPECT_EQ(SessionId(aged, &id), c.sessionIdResult);
    // An id is returned only on success.
    EXPECT_EQ(bool(id), c.sessionIdResult == S_OK);
    // A failing call must leave the time-out text and a successful one nothing. Reading the
    // description also clears it for the next check.
    EXPECT_EQ(TakeErrorDescription(), c.sessionIdResult == S_OK ? std::nullopt : std::optional(kTimeoutText));
    EXPECT_EQ(Select(aged), c.selectResult);
    EXPECT_EQ(TakeErrorDescription(), c.selectResult == S_OK ? std::nullopt : std::optional(kTimeoutText));
  }
}

TEST_F(TicketLifetime, AnExpiredTicketCannotLogOutButCanBeRefreshed) {
  // At 901 seconds the ticket is past the 900-second limit. LogOut refuses it with a time-out and
  // leaves the session open, yet RefreshTicket still accepts it and returns a fresh ticket.
  const Bstr expired = AgedTicket(ticket_.Get(), 901);
  EXPECT_EQ(imap_.LogOut(expired.Get()), E_SESSION_TIMEOUT);
  EXPECT_EQ(TakeErrorDescription(), kTimeoutText);
  EXPECT_EQ(Select(ticket_), S_OK) << "the session stays";
  Bstr refreshed;
  ASSERT_EQ(imap_.RefreshTicket(expired.Get(), refreshed.Out()), S_OK);
  EXPECT_EQ(Select(refreshed), S_OK);
  EXPECT_EQ(imap_.LogOut(refreshed.Get()), S_OK);
  // The refreshed ticket ended the session, so logging out with the original ticket finds nothing
  // and returns S_FALSE.
  EXPECT_EQ(imap_.LogOut(ticket_.Get()), S_FALSE);
}

TEST_F(TicketLifetime, GetSessionIdStillAnswersAfterLogOut) {
  Bstr before;
  ASSERT_EQ(SessionId(ticket_, &before), S_OK);
  ASSERT_EQ(imap_.LogOut(ticket_.Get()), S_OK);
  Bstr after;
  // GetSessionID and RefreshTicket need no live session, so both still succeed after LogOut.
  // Members that use the session fail with E_SESSION_NOT_FOUND.
  EXPECT_EQ(SessionId(ticket_, &after), S_OK);
  EXPECT_EQ(after.View(), before.View());
  Bstr refreshed;
  EXPECT_EQ(imap_.RefreshTicket(ticket_.Get(), refreshed.Out()), S_OK);
  TakeError();
  EXPECT_EQ(Select(refreshed), E_SESSION_NOT_FOUND);
  EXPECT_EQ(imap_.DeleteMail(ticket_.Get(), 1), E_SESSION_NOT_FOUND);
  Bstr raw;
  EXPECT_EQ(imap_.GetRawMailData(ticket_.Get(), 1, raw.Out()), E_SESSION_NOT_FOUND);
  EXPECT_FALSE(TakeError()) << "a missing session has no description";
  EXPECT_EQ(imap_.LogOut(ticket_.Get()), S_FALSE);
}

TEST_F(TicketLifetime, TheTicketTextIsJudgedByItsPlaintext) {
  std::u16string upper(ticket_.View());
  // Turns a to f into A to F and leaves digits as they are; the uppercase ticket is still
  // accepted.
  for (char16_t& c : upper) c = (c >= u'a' && c <= u'f') ? static_cast<char16_t>(c - u'a' + u'A') : c;
  // Nine blocks lose only the end of the time stamp.
  const Bstr nineBlocks(ticket_.View().substr(0, 144));
  // Five blocks end inside the session id.
  const Bstr fiveBlocks(ticket_.View().substr(0, 80));
  EXPECT_EQ(Select(Bstr(upper)), S_OK);
  EXPECT_EQ(Select(nineBlocks), S_OK);
  // Cut to 80 digits, the ticket is malformed both for SelectFolder and for GetSessionID. Neither
  // leaves error info.
  EXPECT_EQ(Select(fiveBlocks), E_TICKET_MALFORMED);
  Bstr id;
  EXPECT_EQ(SessionId(fiveBlocks, &id), E_TICKET_MALFORMED);
  EXPECT_FALSE(TakeError());
}

}  // namespace
}  // namespace norva::imap
