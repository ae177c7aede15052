// Every argument check of the IMAP object, member by member, in the order the
// checks run, against a server that agrees to everything: a call that passes
// its checks reaches the server with exactly the command it stands for, a
// call that fails one sends nothing and leaves no error description.
#include "automation_test_support.h"
#include "imap_errors.h"
#include "scripted_imap_server.h"

#include <norva/activation.h>
#include <norva/xml.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace norva::imap {
namespace {

using testing::AgedTicket;
using testing::ScriptedImapServer;
using testing::TakeError;
using testing::Text;
using testing::TheObject;
using ::testing::AllOf;
using ::testing::Eq;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::Ne;

// One row of a Run table: a label for the trace, the call, the matcher its HRESULT must meet, and
// the exact lines the session's connection must receive. sent defaults to none, which is what
// every argument error requires.
struct Case {
  const char* name;
  std::function<HRESULT()> call;
  Matcher<HRESULT> result;
  // The lines the session's server receives during the call.
  std::vector<std::string> sent = {};
};

// Accepts any result except the two argument-check errors, for calls whose outcome past the checks
// is not under test.
Matcher<HRESULT> PassesTheChecks() { return AllOf(Ne(E_POINTER), Ne(E_INVALIDARG)); }

// Runs an out-BSTR member with a fresh slot, a null slot or a slot that
// already holds a string (which the member must leave alone).
using BstrOutCall = std::function<HRESULT(BSTR*)>;

// The fresh Bstr owns whatever the member writes and frees it when the lambda returns.
std::function<HRESULT()> WithOut(BstrOutCall call) {
  return [call] {
    Bstr out;
    return call(out.Out());
  };
}

// A null slot shows which check runs first: a member that answers E_INVALIDARG here refused
// another argument before looking at the slot.
std::function<HRESULT()> WithNullOut(BstrOutCall call) {
  return [call] { return call(nullptr); };
}

// The slot starts out non-null, and the member must refuse it without writing to it.
std::function<HRESULT()> WithOccupiedOut(BstrOutCall call) {
  return [call] {
    Bstr occupied = Text("occupied");
    BSTR slot = occupied.Get();
    const HRESULT hr = call(&slot);
    // The slot must still hold the original pointer, which the Bstr then frees as usual.
    EXPECT_EQ(slot, occupied.Get());
    return hr;
  };
}

// Each test runs against one agreeing scripted server and one session logged on in SetUp. The
// tables go through Run, which ties each call to the lines that session's connection receives.
class MemberChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every command gets an agreeing answer.
    server_.SetResponder(testing::AgreeingAnswer, 0);
    ticket_ = testing::LogOnTo(server_.Port());
    ASSERT_TRUE(ticket_);
    // The session uses the latest connection the server accepted, so its index in Received() is
    // the accepted count minus one.
    sessionConnection_ = static_cast<std::size_t>(server_.ConnectionsAccepted() - 1);
    // A valid ticket followed by zeros deciphers to the same plaintext: 511
    // characters pass the length rule and name the live session.
    ticket511_ = Bstr(std::u16string(ticket_.View()) + std::u16string(511 - ticket_.Length(), u'0'));
    // For example, a 100-character ticket gets 411 zeros to reach 511 characters. ticket512_ adds
    // one more, giving the shortest length the ticket rule refuses.
    ticket512_ = Bstr(std::u16string(ticket511_.View()) + u"0");
    // Clears any description the log-on left.
    TakeError();
  }

  void TearDown() override {
    // The result is not checked, since a test may already have ended this session.
    TheObject().LogOut(ticket_.Get());
    EXPECT_THAT(server_.Finish(), IsEmpty());
  }

  std::vector<std::string> SessionLines() {
    const auto received = server_.Received();
    // Before the session's connection has sent anything, Received() may hold no entry for it, and
    // an empty list is returned then.
    return sessionConnection_ < received.size() ? received[sessionConnection_] : std::vector<std::string>{};
  }

  // For each row, Run notes the session's line count and the accepted connections and clears any
  // pending description. It then makes the call, compares only the lines added during it with the
  // row's sent lines, and requires that no new connection was made.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::size_t linesBefore = SessionLines().size();
      const int connectionsBefore = server_.ConnectionsAccepted();
      TakeError();
      const HRESULT hr = c.call();
      EXPECT_THAT(hr, c.result);
      const std::vector<std::string> lines = SessionLines();
      // Slicing from linesBefore keeps the log-on's lines and those of earlier rows out of the
      // comparison.
      EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end()),
                c.sent);
      EXPECT_EQ(server_.ConnectionsAccepted(), connectionsBefore);
      // Only argument errors are held to leaving no description; other results may carry one.
      if (hr == E_POINTER || hr == E_INVALIDARG) {
        EXPECT_FALSE(TakeError()) << "argument errors leave no description";
      }
    }
  }

  IIMAP& imap_ = TheObject();
  ScriptedImapServer server_;
  std::size_t sessionConnection_ = 0;
  Bstr ticket_;
  Bstr ticket511_;
  Bstr ticket512_;
  // Empty but non-null, so it is never the same case as nullptr in the tables.
  const Bstr empty_ = Text("");
  // A one-character folder name that passes every name check.
  const Bstr folder_ = Text("x");
};

// 29 and -1 are refused and leave 900 in place, while 30 and 0x7FFFFFFF are both accepted.
TEST_F(MemberChecks, SessionTimeoutIsAtLeast30SecondsWithNoUpperLimit) {
  LONG value = 0;
  EXPECT_EQ(imap_.get_SessionTimeout(nullptr), E_POINTER);
  ASSERT_EQ(imap_.get_SessionTimeout(&value), S_OK);
  EXPECT_EQ(value, 900);
  EXPECT_EQ(imap_.put_SessionTimeout(29), E_INVALIDARG);
  EXPECT_EQ(imap_.put_SessionTimeout(-1), E_INVALIDARG);
  ASSERT_EQ(imap_.get_SessionTimeout(&value), S_OK);
  EXPECT_EQ(value, 900);
  // The session manager's idle limit follows the property, so refused values leave it at 900 too.
  EXPECT_EQ(SessionManager::Instance().IdleLimit(), 900);
  EXPECT_EQ(imap_.put_SessionTimeout(30), S_OK);
  ASSERT_EQ(imap_.get_SessionTimeout(&value), S_OK);
  EXPECT_EQ(value, 30);
  EXPECT_EQ(imap_.put_SessionTimeout(0x7FFFFFFF), S_OK);
  ASSERT_EQ(imap_.get_SessionTimeout(&value), S_OK);
  EXPECT_EQ(value, 0x7FFFFFFF);
  // Restores the default for later tests that use TheObject(), such as the mailbox test whose
  // 901-second aged ticket must time out.
  EXPECT_EQ(imap_.put_SessionTimeout(900), S_OK);
  EXPECT_FALSE(TakeError());
}

// The limits come in passing and failing pairs: server 255 and 256 characters, user 96 and 97,
// password 127 and 128, and a null or empty value of each fails. The null-slot rows show that a
// bad server or user gives E_INVALIDARG before the slot is looked at.
TEST_F(MemberChecks, LogOnChecksServerUserPasswordAndTicketSlotInThatOrder) {
  const Bstr server = Text("127.0.0.1");
  const Bstr port = Text(std::to_string(server_.Port()));
  const Bstr user = Text("alice");
  const Bstr password = Text("secret");
  const Bstr server255 = Text(std::string(255, 'a'));
  const Bstr server256 = Text(std::string(256, 'a'));
  const Bstr user96 = Text(std::string(96, 'u'));
  const Bstr user97 = Text(std::string(97, 'u'));
  const Bstr password127 = Text(std::string(127, 'p'));
  const Bstr password128 = Text(std::string(128, 'p'));
  std::vector<Bstr> tickets;
  // Builds an out-slot call for one combination of server, user and password. The port is always
  // the scripted server's.
  auto logOn = [&](BSTR s, BSTR u, BSTR p) -> BstrOutCall {
    return [&, s, u, p](BSTR* out) {
      const HRESULT hr = imap_.LogOn(s, port.Get(), u, p, out);
      // A successful ticket is moved out of the slot into tickets and the slot set back to null,
      // so the row's own Bstr does not own it as well.
      if (hr == S_OK && out) tickets.push_back(Bstr::Attach(std::exchange(*out, nullptr)));
      return hr;
    };
  };
  struct LogOnCase {
    const char* name;
    std::function<HRESULT()> call;
    Matcher<HRESULT> result;
    // The number of connections the server must accept during the row: two for a successful
    // log-on, none for one refused before connecting.
    int connections;
  };
  const std::vector<LogOnCase> cases = {
      {"null server", WithOut(logOn(nullptr, user.Get(), password.Get())), Eq(E_INVALIDARG), 0},
      {"empty server", WithOut(logOn(empty_.Get(), user.Get(), password.Get())), Eq(E_INVALIDARG), 0},
      {"256-character server", WithOut(logOn(server256.Get(), user.Get(), password.Get())), Eq(E_INVALIDARG), 0},
      {"256-character server before a null slot", WithNullOut(logOn(server256.Get(), user.Get(), password.Get())),
       Eq(E_INVALIDARG), 0},
      // Passes the checks; no such host.
      {"255-character server", WithOut(logOn(server255.Get(), user.Get(), password.Get())),
       AllOf(PassesTheChecks(), Ne(S_OK)), 0},
      {"null user", WithOut(logOn(server.Get(), nullptr, password.Get())), Eq(E_INVALIDARG), 0},
      {"empty user", WithOut(logOn(server.Get(), empty_.Get(), password.Get())), Eq(E_INVALIDARG), 0},
      {"97-character user", WithOut(logOn(server.Get(), user97.Get(), password.Get())), Eq(E_INVALIDARG), 0},
      {"empty user before a null slot", WithNullOut(logOn(server.Get(), empty_.Get(), password.Get())),
       Eq(E_INVALIDARG), 0},
      {"96-character user", WithOut(logOn(server.Get(), user96.Get(), password.Get())), Eq(S_OK), 2},
      {"null password", WithOut(logOn(server.Get(), user.Get(), nullptr)), Eq(E_INVALIDARG), 0},
      {"empty password", WithOut(logOn(server.Get(), user.Get(), empty_.Get())), Eq(E_INVALIDARG), 0},
      {"128-character password", WithOut(logOn(server.Get(), user.Get(), password128.Get())), Eq(E_INVALIDARG), 0},
      {"127-character password", WithOut(logOn(server.Get(), user.Get(), password127.Get())), Eq(S_OK), 2},
      {"null ticket slot", WithNullOut(logOn(server.Get(), user.Get(), password.Get())), Eq(E_POINTER), 0},
      {"occupied ticket slot", WithOccupiedOut(logOn(server.Get(), user.Get(), password.Get())), Eq(E_INVALIDARG),
       0},
  };
  for (const LogOnCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = server_.ConnectionsAccepted();
    TakeError();
    const HRESULT hr = c.call();
    EXPECT_THAT(hr, c.result);
    EXPECT_EQ(server_.ConnectionsAccepted() - before, c.connections);
    // Every failing row, including the unresolvable 255-character host, must leave no error
    // description.
    if (hr != S_OK) {
      EXPECT_FALSE(TakeError());
    }
  }
  // Only the 96-character user row and the 127-character password row succeed.
  ASSERT_EQ(tickets.size(), 2u);
  const std::vector<std::vector<std::string>> received = server_.Received();
  // The 96-character user's session is three connections from the end, because the 127-character
  // password row added two more after it. LOGIN sends user and password unquoted after the tag.
  EXPECT_THAT(received[received.size() - 3], ::testing::Contains("SGG LOGIN " + std::string(96, 'u') + " secret"));
  EXPECT_THAT(received.back(), ::testing::Contains("SGG LOGIN alice " + std::string(127, 'p')));
  // Logs out both extra sessions, leaving only the fixture's session.
  for (const Bstr& ticket : tickets) EXPECT_EQ(imap_.LogOut(ticket.Get()), S_OK);
}

// A null ticket gives E_POINTER, and an empty or 512-character ticket gives E_INVALIDARG even when
// the slot is null, so the ticket is checked first. 511 characters passes and names the live
// session.
TEST_F(MemberChecks, TicketMembersApplyTheTicketRuleBeforeTheirSlot) {
  IIMAP& o = imap_;
  auto refresh = [&](BSTR ticket) -> BstrOutCall { return [&o, ticket](BSTR* out) { return o.RefreshTicket(ticket, out); }; };
  auto sessionId = [&](BSTR ticket) -> BstrOutCall { return [&o, ticket](BSTR* out) { return o.GetSessionID(ticket, out); }; };
  // On success RefreshTicket and GetSessionID send nothing to the server, while CommitDelete sends
  // EXPUNGE.
  Run({
      {"RefreshTicket: null ticket", WithOut(refresh(nullptr)), Eq(E_POINTER)},
      {"RefreshTicket: null ticket before a null slot", WithNullOut(refresh(nullptr)), Eq(E_POINTER)},
      {"RefreshTicket: empty ticket", WithOut(refresh(empty_.Get())), Eq(E_INVALIDARG)},
      {"RefreshTicket: empty ticket before a null slot", WithNullOut(refresh(empty_.Get())), Eq(E_INVALIDARG)},
      {"RefreshTicket: 512 characters", WithOut(refresh(ticket512_.Get())), Eq(E_INVALIDARG)},
      {"RefreshTicket: 511 characters", WithOut(refresh(ticket511_.Get())), Eq(S_OK)},
      {"RefreshTicket: null slot", WithNullOut(refresh(ticket_.Get())), Eq(E_POINTER)},
      {"RefreshTicket: occupied slot", WithOccupiedOut(refresh(ticket_.Get())), Eq(E_INVALIDARG)},
      {"GetSessionID: null ticket", WithOut(sessionId(nullptr)), Eq(E_POINTER)},
      {"GetSessionID: empty ticket before a null slot", WithNullOut(sessionId(empty_.Get())), Eq(E_INVALIDARG)},
      {"GetSessionID: 512 characters", WithOut(sessionId(ticket512_.Get())), Eq(E_INVALIDARG)},
      {"GetSessionID: 511 characters", WithOut(sessionId(ticket511_.Get())), Eq(S_OK)},
      {"GetSessionID: null slot", WithNullOut(sessionId(ticket_.Get())), Eq(E_POINTER)},
      {"GetSessionID: occupied slot", WithOccupiedOut(sessionId(ticket_.Get())), Eq(E_INVALIDARG)},
      {"LogOut: null ticket", [&] { return o.LogOut(nullptr); }, Eq(E_POINTER)},
      {"LogOut: empty ticket", [&] { return o.LogOut(empty_.Get()); }, Eq(E_INVALIDARG)},
      {"LogOut: 512 characters", [&] { return o.LogOut(ticket512_.Get()); }, Eq(E_INVALIDARG)},
      {"CommitDelete: null ticket", [&] { return o.CommitDelete(nullptr); }, Eq(E_POINTER)},
      {"CommitDelete: empty ticket", [&] { return o.CommitDelete(empty_.Get()); }, Eq(E_INVALIDARG)},
      {"CommitDelete: 512 characters", [&] { return o.CommitDelete(ticket512_.Get()); }, Eq(E_INVALIDARG)},
      {"CommitDelete: 511 characters", [&] { return o.CommitDelete(ticket511_.Get()); }, Eq(S_OK), {"SGG EXPUNGE"}},
  });
  Bstr id;
  ASSERT_EQ(o.GetSessionID(ticket511_.Get(), id.Out()), S_OK);
  // The padded ticket yields the same session id as the original, so the zeros change nothing the
  // session lookup reads.
  EXPECT_EQ(id.View(), testing::SessionIdOf(ticket_.Get()));
  // Logging out through the padded ticket ends the fixture's session, so the original ticket then
  // gives S_FALSE.
  Run({
      {"LogOut: 511 characters", [&] { return o.LogOut(ticket511_.Get()); }, Eq(S_OK), {"SGG LOGOUT"}},
      {"LogOut: again", [&] { return o.LogOut(ticket_.Get()); }, Eq(S_FALSE)},
  });
}

// The ticket is checked first, then the message number, which must be at least 1 (0 and -1 are
// refused), then the slot. "message 0 before a null slot" gives E_INVALIDARG, which proves the
// number is checked before the slot.
TEST_F(MemberChecks, MessageMembersCheckTicketThenNumberThenSlot) {
  IIMAP& o = imap_;
  auto raw = [&](BSTR ticket, LONG id) -> BstrOutCall {
    return [&o, ticket, id](BSTR* out) { return o.GetRawMailData(ticket, id, out); };
  };
  // GetRawMailData sends FETCH with FLAGS and BODY[]. DeleteMail sends STORE +flags \deleted for
  // the given number, here 7.
  Run({
      {"GetRawMailData: null ticket", WithOut(raw(nullptr, 1)), Eq(E_POINTER)},
      {"GetRawMailData: empty ticket", WithOut(raw(empty_.Get(), 1)), Eq(E_INVALIDARG)},
      {"GetRawMailData: 512 characters", WithOut(raw(ticket512_.Get(), 1)), Eq(E_INVALIDARG)},
      {"GetRawMailData: message 0", WithOut(raw(ticket_.Get(), 0)), Eq(E_INVALIDARG)},
      {"GetRawMailData: message -1", WithOut(raw(ticket_.Get(), -1)), Eq(E_INVALIDARG)},
      {"GetRawMailData: message 0 before a null slot", WithNullOut(raw(ticket_.Get(), 0)), Eq(E_INVALIDARG)},
      {"GetRawMailData: null slot", WithNullOut(raw(ticket_.Get(), 1)), Eq(E_POINTER)},
      {"GetRawMailData: occupied slot", WithOccupiedOut(raw(ticket_.Get(), 1)), Eq(E_INVALIDARG)},
      {"GetRawMailData: 511 characters", WithOut(raw(ticket511_.Get(), 1)), Eq(S_OK),
       {"SGG FETCH 1 (FLAGS BODY[])"}},
      {"DeleteMail: null ticket", [&] { return o.DeleteMail(nullptr, 1); }, Eq(E_POINTER)},
      {"DeleteMail: empty ticket", [&] { return o.DeleteMail(empty_.Get(), 0); }, Eq(E_INVALIDARG)},
      {"DeleteMail: 512 characters", [&] { return o.DeleteMail(ticket512_.Get(), 1); }, Eq(E_INVALIDARG)},
      {"DeleteMail: message 0", [&] { return o.DeleteMail(ticket_.Get(), 0); }, Eq(E_INVALIDARG)},
      {"DeleteMail: 511 characters", [&] { return o.DeleteMail(ticket511_.Get(), 7); }, Eq(S_OK),
       {"SGG STORE 7 +flags \\deleted"}},
  });
  Bstr text;
  ASSERT_EQ(o.GetRawMailData(ticket_.Get(), 1, text.Out()), S_OK);
  // The fetched text is exactly what the agreeing server answers to a fetch.
  EXPECT_EQ(text.Utf8(), testing::kAgreeingFetchText);
}

// Each folder member checks the ticket fully (null, then empty and length) before any name, so
// "empty ticket, null folder" gives E_INVALIDARG. Names are then checked for null (E_POINTER),
// then for emptiness where the member refuses it, and for CR or LF (E_INVALIDARG).
TEST_F(MemberChecks, FolderMembersCheckTheTicketThenTheirNames) {
  IIMAP& o = imap_;
  const Bstr a = Text("a");
  const Bstr b = Text("b");
  const Bstr tricky = Text("A \"b\" \\c");
  const Bstr crlf = Text("a\r\nSGG LOGOUT");
  const Bstr lf = Text("a\nb");
  const Bstr cr = Text("a\rb");
  Run({
      {"SelectFolder: null ticket and folder", [&] { return o.SelectFolder(nullptr, nullptr); }, Eq(E_POINTER)},
      {"SelectFolder: empty ticket, null folder", [&] { return o.SelectFolder(empty_.Get(), nullptr); },
       Eq(E_INVALIDARG)},
      {"SelectFolder: 512 characters", [&] { return o.SelectFolder(ticket512_.Get(), a.Get()); }, Eq(E_INVALIDARG)},
      {"SelectFolder: null folder", [&] { return o.SelectFolder(ticket_.Get(), nullptr); }, Eq(E_POINTER)},
      {"SelectFolder: empty folder reaches the server", [&] { return o.SelectFolder(ticket_.Get(), empty_.Get()); },
       Eq(S_OK), {"SGG SELECT \"\""}},
      {"SelectFolder: quotes and backslashes are escaped",
       [&] { return o.SelectFolder(ticket511_.Get(), tricky.Get()); }, Eq(S_OK), {R"(SGG SELECT "A \"b\" \\c")"}},
      {"SelectFolder: CR LF", [&] { return o.SelectFolder(ticket_.Get(), crlf.Get()); }, Eq(E_INVALIDARG)},
      {"SelectFolder: LF", [&] { return o.SelectFolder(ticket_.Get(), lf.Get()); }, Eq(E_INVALIDARG)},
      {"DeleteFolder: null ticket", [&] { return o.DeleteFolder(nullptr, a.Get()); }, Eq(E_POINTER)},
      {"DeleteFolder: empty ticket", [&] { return o.DeleteFolder(empty_.Get(), a.Get()); }, Eq(E_INVALIDARG)},
      {"DeleteFolder: null folder", [&] { return o.DeleteFolder(ticket_.Get(), nullptr); }, Eq(E_POINTER)},
      {"DeleteFolder: empty folder reaches the server", [&] { return o.DeleteFolder(ticket_.Get(), empty_.Get()); },
       Eq(S_OK), {"SGG DELETE \"\""}},
      {"DeleteFolder: CR", [&] { return o.DeleteFolder(ticket_.Get(), cr.Get()); }, Eq(E_INVALIDARG)},
      {"RenameFolder: null ticket", [&] { return o.RenameFolder(nullptr, a.Get(), b.Get()); }, Eq(E_POINTER)},
      {"RenameFolder: 512 characters", [&] { return o.RenameFolder(ticket512_.Get(), a.Get(), b.Get()); },
       Eq(E_INVALIDARG)},
      {"RenameFolder: null old name", [&] { return o.RenameFolder(ticket_.Get(), nullptr, b.Get()); },
       Eq(E_POINTER)},
      {"RenameFolder: null new name", [&] { return o.RenameFolder(ticket_.Get(), a.Get(), nullptr); },
       Eq(E_POINTER)},
      {"RenameFolder: empty old name, null new name",
       [&] { return o.RenameFolder(ticket_.Get(), empty_.Get(), nullptr); }, Eq(E_POINTER)},
      {"RenameFolder: empty old name", [&] { return o.RenameFolder(ticket_.Get(), empty_.Get(), b.Get()); },
       Eq(E_INVALIDARG)},
      {"RenameFolder: empty new name", [&] { return o.RenameFolder(ticket_.Get(), a.Get(), empty_.Get()); },
       Eq(E_INVALIDARG)},
      {"RenameFolder: LF in the old name", [&] { return o.RenameFolder(ticket_.Get(), lf.Get(), b.Get()); },
       Eq(E_INVALIDARG)},
      {"RenameFolder: CR LF in the new name", [&] { return o.RenameFolder(ticket_.Get(), a.Get(), crlf.Get()); },
       Eq(E_INVALIDARG)},
      {"RenameFolder: 511 characters", [&] { return o.RenameFolder(ticket511_.Get(), a.Get(), tricky.Get()); },
       Eq(S_OK), {R"(SGG RENAME "a" "A \"b\" \\c")"}},
      {"CreateFolder: null ticket and name", [&] { return o.CreateFolder(nullptr, nullptr, nullptr); },
       Eq(E_POINTER)},
      {"CreateFolder: empty ticket", [&] { return o.CreateFolder(empty_.Get(), nullptr, b.Get()); },
       Eq(E_INVALIDARG)},
      {"CreateFolder: null name", [&] { return o.CreateFolder(ticket_.Get(), a.Get(), nullptr); }, Eq(E_POINTER)},
      {"CreateFolder: empty name", [&] { return o.CreateFolder(ticket_.Get(), a.Get(), empty_.Get()); },
       Eq(E_INVALIDARG)},
      {"CreateFolder: null parent", [&] { return o.CreateFolder(ticket_.Get(), nullptr, b.Get()); }, Eq(S_OK),
       {"SGG CREATE \"b\""}},
      {"CreateFolder: empty parent", [&] { return o.CreateFolder(ticket_.Get(), empty_.Get(), b.Get()); }, Eq(S_OK),
       {"SGG CREATE \"b\""}},
      {"CreateFolder: parent and name", [&] { return o.CreateFolder(ticket511_.Get(), tricky.Get(), b.Get()); },
       Eq(S_OK), {R"(SGG CREATE "A \"b\" \\c/b")"}},
      {"CreateFolder: CR in the parent", [&] { return o.CreateFolder(ticket_.Get(), cr.Get(), b.Get()); },
       Eq(E_INVALIDARG)},
      {"CreateFolder: LF in the name", [&] { return o.CreateFolder(ticket_.Get(), nullptr, lf.Get()); },
       Eq(E_INVALIDARG)},
  });
}

// Unlike the folder members, CopyMail and SaveMail check ticket and folder for null before any
// emptiness or length check, so "empty ticket, null folder" gives E_POINTER.
TEST_F(MemberChecks, CopyAndSaveCheckBothNullsBeforeAnyLength) {
  IIMAP& o = imap_;
  const Bstr message = Text("hi");
  const Bstr crlf = Text("x\r\nSGG LOGOUT");
  // 3600 seconds is well past the 900-second default, so this ticket's session counts as timed
  // out.
  const Bstr expired = AgedTicket(ticket_.Get(), 3600);
  // "zz" passes the length rule but is no ticket.
  const Bstr undecipherable = Text("zz");
  // A null or empty message makes SaveMail return S_OK without sending anything. This happens
  // after the ticket's length and the folder are checked but before the ticket is read, so even an
  // expired or undecipherable ticket gives S_OK. With a message, the expired ticket gives
  // E_SESSION_TIMEOUT. The message goes as a literal of its byte count, {2} for "hi", on the line
  // after the command.
  Run({
      {"CopyMail: null ticket, empty folder", [&] { return o.CopyMail(nullptr, 1, empty_.Get()); }, Eq(E_POINTER)},
      {"CopyMail: empty ticket, null folder", [&] { return o.CopyMail(empty_.Get(), 0, nullptr); }, Eq(E_POINTER)},
      {"CopyMail: empty ticket", [&] { return o.CopyMail(empty_.Get(), 1, folder_.Get()); }, Eq(E_INVALIDARG)},
      {"CopyMail: 512 characters", [&] { return o.CopyMail(ticket512_.Get(), 1, folder_.Get()); }, Eq(E_INVALIDARG)},
      {"CopyMail: empty folder", [&] { return o.CopyMail(ticket_.Get(), 1, empty_.Get()); }, Eq(E_INVALIDARG)},
      {"CopyMail: message 0", [&] { return o.CopyMail(ticket_.Get(), 0, folder_.Get()); }, Eq(E_INVALIDARG)},
      {"CopyMail: CR LF in the folder", [&] { return o.CopyMail(ticket_.Get(), 1, crlf.Get()); }, Eq(E_INVALIDARG)},
      {"CopyMail: 511 characters", [&] { return o.CopyMail(ticket511_.Get(), 3, folder_.Get()); }, Eq(S_OK),
       {"SGG COPY 3 \"x\""}},
      {"SaveMail: null ticket, empty folder", [&] { return o.SaveMail(nullptr, empty_.Get(), nullptr); },
       Eq(E_POINTER)},
      {"SaveMail: null folder", [&] { return o.SaveMail(ticket_.Get(), nullptr, message.Get()); }, Eq(E_POINTER)},
      {"SaveMail: empty ticket", [&] { return o.SaveMail(empty_.Get(), folder_.Get(), nullptr); }, Eq(E_INVALIDARG)},
      {"SaveMail: 512 characters", [&] { return o.SaveMail(ticket512_.Get(), folder_.Get(), nullptr); },
       Eq(E_INVALIDARG)},
      {"SaveMail: empty folder before an empty message", [&] { return o.SaveMail(ticket_.Get(), empty_.Get(), nullptr); },
       Eq(E_INVALIDARG)},
      {"SaveMail: null message sends nothing", [&] { return o.SaveMail(ticket_.Get(), folder_.Get(), nullptr); },
       Eq(S_OK)},
      {"SaveMail: empty message sends nothing", [&] { return o.SaveMail(ticket_.Get(), folder_.Get(), empty_.Get()); },
       Eq(S_OK)},
      {"SaveMail: empty message with an expired ticket",
       [&] { return o.SaveMail(expired.Get(), folder_.Get(), empty_.Get()); }, Eq(S_OK)},
      {"SaveMail: empty message with a ticket that is no ticket",
       [&] { return o.SaveMail(undecipherable.Get(), folder_.Get(), nullptr); }, Eq(S_OK)},
      {"SaveMail: message with an expired ticket", [&] { return o.SaveMail(expired.Get(), folder_.Get(), message.Get()); },
       Eq(E_SESSION_TIMEOUT)},
      {"SaveMail: CR LF in the folder", [&] { return o.SaveMail(ticket_.Get(), crlf.Get(), message.Get()); },
       Eq(E_INVALIDARG)},
      {"SaveMail: 511 characters", [&] { return o.SaveMail(ticket511_.Get(), folder_.Get(), message.Get()); },
       Eq(S_OK), {"SGG APPEND \"x\" (\\Seen) {2}", "hi"}},
  });
}

// The document members check the ticket, then GetMailList's segment (which may not be negative) or
// GetMail's number, then the slot. None of these rows reaches the server.
TEST_F(MemberChecks, DocumentMembersCheckTheirArgumentsFirst) {
  IIMAP& o = imap_;
  ComPtr<IXMLDOMDocument> occupied;
  // A live document gives the occupied slot a real pointer, which the member must leave untouched.
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IXMLDOMDocument::iid,
                             occupied.OutVoid()),
            S_OK);
  auto document = [](auto call) {
    return [call] {
      // The ComPtr releases whatever the member writes.
      ComPtr<IXMLDOMDocument> out;
      return call(out.Out());
    };
  };
  auto occupiedDocument = [&occupied](auto call) {
    return [call, &occupied] {
      IXMLDOMDocument* slot = occupied.Get();
      const HRESULT hr = call(&slot);
      EXPECT_EQ(slot, occupied.Get());
      return hr;
    };
  };
  Run({
      {"ListFolders: null ticket",
       document([&](IXMLDOMDocument** out) { return o.ListFolders(nullptr, out); }), Eq(E_POINTER)},
      {"ListFolders: empty ticket",
       document([&](IXMLDOMDocument** out) { return o.ListFolders(empty_.Get(), out); }), Eq(E_INVALIDARG)},
      {"ListFolders: 512 characters",
       document([&](IXMLDOMDocument** out) { return o.ListFolders(ticket512_.Get(), out); }), Eq(E_INVALIDARG)},
      {"GetMailList: null ticket",
       document([&](IXMLDOMDocument** out) { return o.GetMailList(nullptr, 10, 0, out); }), Eq(E_POINTER)},
      {"GetMailList: 512 characters",
       document([&](IXMLDOMDocument** out) { return o.GetMailList(ticket512_.Get(), 10, 0, out); }),
       Eq(E_INVALIDARG)},
      {"GetMailList: segment -1",
       document([&](IXMLDOMDocument** out) { return o.GetMailList(ticket_.Get(), 10, -1, out); }), Eq(E_INVALIDARG)},
      {"GetMail: null ticket", [&] { return o.GetMail(nullptr, 1, nullptr, nullptr); }, Eq(E_POINTER)},
      {"GetMail: empty ticket", [&] { return o.GetMail(empty_.Get(), 0, nullptr, nullptr); }, Eq(E_INVALIDARG)},
      {"GetMail: message 0 before a null slot", [&] { return o.GetMail(ticket_.Get(), 0, nullptr, nullptr); },
       Eq(E_INVALIDARG)},
      {"GetMail: null slot", [&] { return o.GetMail(ticket_.Get(), 1, nullptr, nullptr); }, Eq(E_POINTER)},
      {"GetMail: occupied slot",
       occupiedDocument([&](IXMLDOMDocument** out) { return o.GetMail(ticket_.Get(), 1, nullptr, out); }),
       Eq(E_INVALIDARG)},
  });
  // What passes the checks is up to the documents themselves.
  ComPtr<IXMLDOMDocument> out;
  // Past the checks the results are not pinned down here; only the argument errors are ruled out,
  // even for a count of -5.
  EXPECT_THAT(o.ListFolders(ticket511_.Get(), out.Out()), PassesTheChecks());
  EXPECT_THAT(o.GetMailList(ticket511_.Get(), -5, 0, out.Out()), PassesTheChecks());
  EXPECT_THAT(o.GetMail(ticket511_.Get(), 1, nullptr, out.Out()), PassesTheChecks());
}

}  // namespace
}  // namespace norva::imap
