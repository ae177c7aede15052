/*
 * Each test drives a session against a ScriptedImapServer. The test queues one script per
 * connection the session is expected to open, calls session methods, and checks three things: the
 * return codes, the error description taken after each call, and what the server received.
 * TearDown destroys the session before asking the server to finish, so every queued script must be
 * used and every expected line must match, or the test fails. Two parameterised suites cover which
 * operations reconnect after a reset and how a FETCH answer is cut down to the message text and
 * stream.
 */
#include "client_test_support.h"
#include "imap_errors.h"
#include "scripted_imap_server.h"

#include <norva/com_ptr.h>
#include <norva/stream.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedImapServer;
using testing::TakeErrorDescription;
using Script = ScriptedImapServer::Script;
using ::testing::IsEmpty;
using ::testing::Optional;

class ScriptedClient : public ::testing::Test {
 protected:
  // Taking the pending description here means a description left over from the engine start or an
  // earlier test cannot satisfy this test's checks.
  void SetUp() override {
    testing::StartedEngine();
    TakeErrorDescription();
  }

  // The session must go first: server sessions only end when their client closes, and Finish waits
  // for them, so resetting afterwards would leave Finish waiting on open connections.
  void TearDown() override {
    session_.reset();
    EXPECT_THAT(server_.Finish(), IsEmpty());
  }

  // A session logged in as alice through the given script (which begins
  // with the log-in).
  void LogOn(Script script) {
    // A log-on opens two connections (the log-in test checks this), so the first one gets a script
    // that only sends the greeting.
    server_.AddDiscardedConnection();
    server_.Add(std::move(script));
    session_ = testing::ConnectTo(server_.Port());
    ASSERT_NE(session_, nullptr);
    ASSERT_EQ(session_->LogIn("alice", "secret"), S_OK);
  }

  // Script().LogIn returns a reference to the temporary, so std::move makes the returned Script be
  // moved rather than copied; tests chain their own steps after the log-in.
  static Script LoggedIn() { return std::move(Script().LogIn("alice secret")); }

  ScriptedImapServer server_;
  std::unique_ptr<CPop3ConnectionObject> session_;
};

// The expected LOGIN line shows the quoting: "john doe" is quoted because of the space, and
// pa"ss\word becomes "pa\"ss\\word"; plain arguments such as alice and secret stay bare.
TEST_F(ScriptedClient, LogInReadsCapabilitiesAndSendsLoginWithArgumentsQuotedWhereNeeded) {
  server_.AddDiscardedConnection();
  server_.Add(Script().LogIn("\"john doe\" \"pa\\\"ss\\\\word\"",
                             "IMAP4rev1 IDLE AUTH=PLAIN AUTH=GSSAPI AUTH=NTLM"));
  session_ = testing::ConnectTo(server_.Port());
  ASSERT_NE(session_, nullptr);
  // Security packages announced by the server are not used: none is
  // installed, so the log-in is LOGIN.
  ASSERT_EQ(session_->LogIn("john doe", "pa\"ss\\word"), S_OK);
  // Only IMAP4rev1 and IDLE become capability flags; the AUTH= entries go to AuthMechanisms,
  // without the prefix and in the server's order.
  EXPECT_EQ(session_->Capabilities(), kCapabilityImap4rev1 | kCapabilityIdle);
  EXPECT_EQ(session_->AuthMechanisms(), (std::vector<std::string>{"PLAIN", "GSSAPI", "NTLM"}));
  EXPECT_EQ(server_.ConnectionsAccepted(), 2) << "a log-on connects again before it logs in";
}

TEST_F(ScriptedClient, ARefusedLogInReportsTheServersText) {
  server_.AddDiscardedConnection();
  // The refusal's text after the bracketed code becomes the description, as the next check shows.
  server_.Add(Script()
                  .Send("* OK ready\r\n")
                  .Expect("SGG CAPABILITY")
                  .Send("* CAPABILITY IMAP4rev1\r\nSGG OK done\r\n")
                  .Expect("SGG LOGIN alice wrong")
                  .Send("SGG NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"));
  session_ = testing::ConnectTo(server_.Port());
  ASSERT_NE(session_, nullptr);
  EXPECT_EQ(session_->LogIn("alice", "wrong"), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(std::string("Authentication failed.")));
}

// Only the greeting connection is queued, so if LogIn had connected again the server would report
// an unexpected connection at Finish.
TEST_F(ScriptedClient, CredentialsThatCouldSplitTheCommandAreRefusedBeforeAnythingIsSent) {
  server_.AddDiscardedConnection();
  session_ = testing::ConnectTo(server_.Port());
  ASSERT_NE(session_, nullptr);
  // CR or LF anywhere in either credential gives E_INVALIDARG.
  EXPECT_EQ(session_->LogIn("alice\r\nSGG DELETE INBOX", "secret"), E_INVALIDARG);
  EXPECT_EQ(session_->LogIn("alice", "secret\n"), E_INVALIDARG);
  EXPECT_EQ(session_->LogIn("alice", "sec\rret"), E_INVALIDARG);
  // A 256-character user name or password gets a different code from the line-break cases.
  EXPECT_EQ(session_->LogIn(std::string(256, 'u').c_str(), "secret"), MakeHr(0x8007007A));
  EXPECT_EQ(session_->LogIn("alice", std::string(256, 'p').c_str()), MakeHr(0x8007007A));
  // A reconnection would have been a connection without a script.
}

// The capability answer's tagged line is a bare "SGG OK", with no text after it.
TEST_F(ScriptedClient, StatusLinesWithoutTextAreRefusalsWithAnEmptyDescription) {
  server_.AddDiscardedConnection();
  server_.Add(Script().Send("* OK ready\r\n").Expect("SGG CAPABILITY").Send("* CAPABILITY IMAP4rev1\r\nSGG OK\r\n"));
  session_ = testing::ConnectTo(server_.Port());
  ASSERT_NE(session_, nullptr);
  // A status line with no text counts as a refusal even though it says OK, and its description is
  // the empty string.
  EXPECT_EQ(session_->LogIn("alice", "secret"), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(std::string()));
}

// All three copies fail, and each shows a different way the description is trimmed.
TEST_F(ScriptedClient, ANoAnswerLosesItsFirstWordOrItsBracketedCodeFromTheDescription) {
  LogOn(LoggedIn()
            .Expect("SGG COPY 3 \"Archive\"")
            .Send("SGG NO [TRYCREATE] Mailbox doesn't exist: Archive\r\n")
            .Expect("SGG COPY 4 \"Archive\"")
            .Send("SGG NO Mailbox doesn't exist: Archive\r\n")
            .Expect("SGG COPY 5 \"Archive\"")
            .Send("SGG BAD Error in IMAP command COPY\r\n"));
  // With a bracketed code, only the code ("[TRYCREATE]") is removed.
  EXPECT_EQ(session_->CopyMail(3, u"Archive"), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(std::string("Mailbox doesn't exist: Archive")));
  // Without a code, the first word ("Mailbox") is removed instead.
  EXPECT_EQ(session_->CopyMail(4, u"Archive"), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(std::string("doesn't exist: Archive")));
  // A BAD answer is also a refusal, and its first word ("Error") is removed the same way.
  EXPECT_EQ(session_->CopyMail(5, u"Archive"), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(std::string("in IMAP command COPY")));
}

TEST_F(ScriptedClient, AFailedSelectLeavesNoFolderSelected) {
  LogOn(LoggedIn()
            .Expect("SGG SELECT \"INBOX\"")
            .Send("* 2 EXISTS\r\n* 0 RECENT\r\nSGG OK [READ-WRITE] Select completed.\r\n")
            .Expect("SGG SELECT \"Nope\"")
            .Send("SGG NO Mailbox doesn't exist: Nope\r\n"));
  EXPECT_FALSE(session_->SelectedFolder());
  ASSERT_EQ(session_->SelectFolder(u"INBOX"), S_OK);
  EXPECT_EQ(session_->SelectedFolder().View(), u"INBOX");
  EXPECT_EQ(session_->SelectFolder(u"Nope"), E_SERVER_REFUSED);
  EXPECT_FALSE(session_->SelectedFolder());
  // No third SELECT is scripted, so a 113-character name is rejected before sending; the
  // 112-character name in the next test is still sent.
  EXPECT_EQ(session_->SelectFolder(std::u16string(113, u'f')), MakeHr(0x8007007A));
}

TEST_F(ScriptedClient, FolderNamesAreSentAsQuotedStringsWithSlashAsTheSeparator) {
  LogOn(LoggedIn()
            .Expect("SGG CREATE \"Work \\\"Q\\\"/a\\\\b c\"")
            .Send("SGG OK Create completed.\r\n")
            .Expect("SGG CREATE \"Top\"")
            .Send("SGG OK Create completed.\r\n")
            .Expect("SGG RENAME \"Top\" \"Top Renamed\"")
            .Send("SGG OK Rename completed.\r\n")
            .Expect("SGG DELETE \"Top Renamed\"")
            .Send("SGG OK Delete completed.\r\n")
            .Expect("SGG SELECT \"" + std::string(112, 'f') + "\"")
            .Send("SGG NO no such folder\r\n"));
  EXPECT_EQ(session_->CreateFolder(u"Work \"Q\"", u"a\\b c"), S_OK);
  // With an empty parent, the child name is sent alone.
  EXPECT_EQ(session_->CreateFolder(u"", u"Top"), S_OK);
  EXPECT_EQ(session_->RenameFolder(u"Top", u"Top Renamed"), S_OK);
  EXPECT_EQ(session_->DeleteFolder(u"Top Renamed"), S_OK);
  EXPECT_EQ(session_->SelectFolder(std::u16string(112, u'f')), E_SERVER_REFUSED);
}

// No name from the page can end a command line early or add one: every
// operation refuses CR, LF and NUL before it sends anything.
TEST_F(ScriptedClient, NamesWithLineBreaksAreRefusedByEveryOperationAndNothingIsSent) {
  LogOn(LoggedIn().Expect("SGG NOOP").Send("SGG OK NOOP completed.\r\n"));
  const std::u16string bad = u"Evil\r\nSGG DELETE \"INBOX\"";
  const std::u16string lf = u"Evil\nx";
  // The length argument keeps the embedded NUL and the x after it inside the string.
  const std::u16string nul(u"Evil\0x", 6);
  const std::function<HRESULT()> operations[] = {
      [&] { return session_->SelectFolder(bad); },
      [&] { return session_->SelectFolder(nul); },
      [&] { return session_->DeleteFolder(lf); },
      [&] { return session_->RenameFolder(bad, u"ok"); },
      [&] { return session_->RenameFolder(u"ok", lf); },
      [&] { return session_->CreateFolder(bad, u"ok"); },
      [&] { return session_->CreateFolder(u"ok", lf); },
      [&] { return session_->CreateFolder(u"", nul); },
      [&] { return session_->CopyMail(1, bad); },
      [&] { return session_->AppendMail(lf, u"Subject: x\r\n\r\nbody\r\n"); },
  };
  for (const auto& operation : operations) EXPECT_EQ(operation(), E_INVALIDARG);
  // NOOP is the only line scripted after the log-in, so if any operation above had sent a line, it
  // would have failed to match this Expect.
  EXPECT_EQ(session_->Noop(), S_OK);
}

TEST_F(ScriptedClient, AppendSendsTheMessageAsOneLiteralOfItsExactLength) {
  const std::u16string message(1000, u'm');
  // Lines that look like commands stay inside the literal.
  const std::u16string tricky = u"Subject: t\r\n\r\nSGG LOGOUT\r\n)\r\n{5}\r\n";
  LogOn(LoggedIn()
            .Expect("SGG APPEND \"Sent \\\"Items\\\"\" (\\Seen) {1000}")
            .Send("+ OK\r\n")
            .ExpectBytes(1002)
            .Send("SGG OK [APPENDUID 1 1] Append completed.\r\n")
            .Expect("SGG APPEND \"INBOX\" (\\Seen) {34}")
            .Send("+ Ready for literal data\r\n")
            .ExpectBytes(36)
            .Send("SGG OK Append completed.\r\n")
            .Expect("SGG APPEND \"Nope\" (\\Seen) {1000}")
            .Send("SGG NO [TRYCREATE] Mailbox doesn't exist: Nope\r\n"));
  EXPECT_EQ(session_->AppendMail(u"Sent \"Items\"", message), S_OK);
  EXPECT_EQ(session_->AppendMail(u"INBOX", tricky), S_OK);
  EXPECT_EQ(session_->AppendMail(u"Nope", message), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(std::string("Mailbox doesn't exist: Nope")));
  // Index 0 is the greeting-only connection; it records nothing but still has an entry, so the
  // appended data is in index 1.
  const auto received = server_.Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_THAT(received[1], ::testing::Contains(std::string(1000, 'm') + "\r\n"));
  EXPECT_THAT(received[1], ::testing::Contains(Utf16ToUtf8(tricky) + "\r\n"));
}

TEST_F(ScriptedClient, ExpungeHoldsTheSessionForASecondAfterTheAnswer) {
  LogOn(LoggedIn()
            .Expect("SGG EXPUNGE")
            .Send("* 1 EXPUNGE\r\nSGG OK Expunge completed.\r\n")
            .Expect("SGG EXPUNGE")
            .Send("SGG NO [READ-ONLY] Mailbox is read-only\r\n"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(session_->Expunge(), S_OK);
  // The delay applies whether the server answers OK, as here, or NO, as in the second call.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(session_->Expunge(), E_SERVER_REFUSED);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_THAT(TakeErrorDescription(), Optional(std::string("Mailbox is read-only")));
}

TEST_F(ScriptedClient, ANoopAnsweredAfterFourSecondsTimesOut) {
  LogOn(LoggedIn().Expect("SGG NOOP").Pause(4000ms).Send("SGG OK NOOP completed.\r\n"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(session_->Noop(), WAIT_TIMEOUT_HR);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The client gives up between 3 and 3.9 seconds, while the scripted pause is still running.
  EXPECT_GE(elapsed, 3000ms);
  EXPECT_LT(elapsed, 3900ms);
}

TEST_F(ScriptedClient, ANoopCountsAnyCompleteAnswerAsSuccessAndSetsOnlyTheKeepAliveTick) {
  LogOn(LoggedIn().Expect("SGG NOOP").Send("SGG BAD what\r\n"));
  const DWORD lastUse = session_->LastUseTick();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(session_->Noop(), S_OK);
  // Even a BAD answer counts as success, and the last-use tick is not touched.
  EXPECT_EQ(session_->LastUseTick(), lastUse);
  // The 20 ms sleep before Noop makes the keep-alive tick at least 20 later than the last-use
  // tick.
  EXPECT_GE(TicksElapsed(lastUse, session_->LastKeepAliveTick()), 20u);
}

TEST_F(ScriptedClient, AServerThatClosesWithoutAnsweringGivesNoResponse) {
  LogOn(LoggedIn().Expect("SGG DELETE \"Old\"").Close());
  // The server closes right after reading DELETE, so the client gets no answer at all.
  EXPECT_EQ(session_->DeleteFolder(u"Old"), E_NO_RESPONSE);
}

TEST_F(ScriptedClient, LogoutSendsNothingOnABrokenConnection) {
  LogOn(LoggedIn().Expect("SGG LOGOUT").Send("* BYE Logging out\r\nSGG OK Logout completed.\r\n"));
  EXPECT_EQ(session_->Logout(), S_OK);
  session_->Close();
  // Only one LOGOUT is scripted, so any line sent on the closed session would show up as
  // unexpected bytes.
  EXPECT_EQ(session_->Logout(), S_OK);
}

TEST_F(ScriptedClient, TheSessionIdIsKeptAndTheAttachmentDirectoryGoesWithTheSession) {
  server_.AddDiscardedConnection();
  session_ = testing::ConnectTo(server_.Port());
  ASSERT_NE(session_, nullptr);
  EXPECT_EQ(session_->SetSessionId(u"{5E1B8A0C-3F4D-4C2B-9A7E-0D6F1B2C3A4D}"), S_OK);
  EXPECT_EQ(session_->SessionId(), u"{5E1B8A0C-3F4D-4C2B-9A7E-0D6F1B2C3A4D}");
  // 63 characters are accepted and 64 are refused.
  EXPECT_EQ(session_->SetSessionId(std::u16string(63, u'x')), S_OK);
  EXPECT_EQ(session_->SetSessionId(std::u16string(64, u'x')), MakeHr(0x8007007A));

  char pattern[] = "/tmp/norva-attachments.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string directory = pattern;
  ASSERT_EQ(mkdir((directory + "/nested").c_str(), 0755), 0);
  std::FILE* file = std::fopen((directory + "/nested/minutes.doc").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  session_->SetAttachmentDirectory(Utf8ToUtf16(directory));
  session_.reset();
  // The directory is deleted even though it contains a nested directory with a file in it.
  EXPECT_NE(access(directory.c_str(), F_OK), 0) << "the directory is removed with the session";
}

// After a reset in the middle of an exchange, the commands that check the
// connection first log in again on a new connection; the others fail with a
// socket error.
struct ReconnectCase {
  const char* name;
  std::function<HRESULT(CPop3ConnectionObject&)> operation;
  std::string command;  // sent after the reconnection; empty: no reconnection
  // answer: what the new connection sends after it reads command.
  std::string answer;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const ReconnectCase& c, std::ostream* out) { *out << c.name; }

class ReconnectAfterReset : public ScriptedClient, public ::testing::WithParamInterface<ReconnectCase> {};

TEST_P(ReconnectAfterReset, OnlyTheCommandsThatCheckTheConnectionReconnect) {
  const ReconnectCase& c = GetParam();
  // The server sends one untagged line, waits 50 ms and then resets the connection, so SELECT
  // fails partway through its answer.
  LogOn(LoggedIn().Expect("SGG SELECT \"INBOX\"").Send("* 3 EXISTS\r\n").Pause(50ms).Reset());
  session_->SetCommandTimeout(500);
  EXPECT_EQ(session_->SelectFolder(u"INBOX"), WinsockHresult(WSAECONNRESET));
  EXPECT_TRUE(session_->IsBroken());
  if (c.command.empty()) {
    // Operations that do not reconnect fail on the broken socket, and no third connection is
    // accepted.
    EXPECT_EQ(c.operation(*session_), WinsockHresult(WSAENOTSOCK));
    EXPECT_EQ(server_.ConnectionsAccepted(), 2);
    return;
  }
  // The script is queued only now so that the reconnection, which needs a single connection where
  // a first log-on needs two, finds it.
  server_.Add(Script().LogIn("alice secret").Expect(c.command).Send(c.answer));
  EXPECT_EQ(c.operation(*session_), S_OK);
  EXPECT_FALSE(session_->IsBroken());
  EXPECT_EQ(server_.ConnectionsAccepted(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ReconnectAfterReset,
    ::testing::Values(
        ReconnectCase{"MarkDeleted", [](CPop3ConnectionObject& s) { return s.MarkDeleted(1); },
                      "SGG STORE 1 +flags \\deleted", "* 1 FETCH (FLAGS (\\Deleted))\r\nSGG OK Store completed.\r\n"},
        ReconnectCase{"CopyMail", [](CPop3ConnectionObject& s) { return s.CopyMail(2, u"Archive"); },
                      "SGG COPY 2 \"Archive\"", "SGG OK Copy completed.\r\n"},
        ReconnectCase{"Noop", [](CPop3ConnectionObject& s) { return s.Noop(); }, "SGG NOOP",
                      "SGG OK NOOP completed.\r\n"},
        ReconnectCase{"Expunge", [](CPop3ConnectionObject& s) { return s.Expunge(); }, "SGG EXPUNGE",
                      "SGG OK Expunge completed.\r\n"},
        ReconnectCase{"FetchMessage",
                      [](CPop3ConnectionObject& s) { return s.FetchMessage(1, nullptr, nullptr); },
                      "SGG FETCH 1 (FLAGS BODY[])", "* 1 FETCH (FLAGS (\\Seen) BODY[] {3}\r\nabc)\r\nSGG OK done\r\n"},
        ReconnectCase{"SelectFolder", [](CPop3ConnectionObject& s) { return s.SelectFolder(u"INBOX"); }, "", ""},
        ReconnectCase{"CreateFolder", [](CPop3ConnectionObject& s) { return s.CreateFolder(u"", u"New"); }, "", ""},
        ReconnectCase{"DeleteFolder", [](CPop3ConnectionObject& s) { return s.DeleteFolder(u"Old"); }, "", ""},
        ReconnectCase{"RenameFolder", [](CPop3ConnectionObject& s) { return s.RenameFolder(u"A", u"B"); }, "",
                      ""}),
    [](const ::testing::TestParamInfo<ReconnectCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptedClient, AppendReconnectsBeforeItAnnouncesItsLiteral) {
  // A reset after the STORE line leaves the session broken before AppendMail is called.
  LogOn(LoggedIn().Expect("SGG STORE 1 +flags \\deleted").Reset());
  session_->SetCommandTimeout(500);
  EXPECT_EQ(session_->MarkDeleted(1), WinsockHresult(WSAECONNRESET));
  server_.Add(Script()
                  .LogIn("alice secret")
                  .Expect("SGG APPEND \"INBOX\" (\\Seen) {4}")
                  .Send("+ OK\r\n")
                  .ExpectBytes(6)
                  .Send("SGG OK Append completed.\r\n"));
  // The APPEND line and its literal both arrive on the new connection, so reconnecting happens
  // before the literal is announced.
  EXPECT_EQ(session_->AppendMail(u"INBOX", u"body"), S_OK);
}

// FETCH answers: the message is the literal's data without the final line
// break; a NO is reported, a BAD is not.
struct FetchCase {
  const char* name;
  std::string answer;
  HRESULT result;
  // text: the expected message, or nullopt when no message or stream may be produced.
  std::optional<std::string> text;
  std::optional<std::string> description;
};

void PrintTo(const FetchCase& c, std::ostream* out) { *out << c.name; }

class FetchAnswers : public ScriptedClient, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(FetchAnswers, CutTheMessageOutOfTheAnswer) {
  const FetchCase& c = GetParam();
  // The answer is sent in 5-byte pieces, so parsing must not depend on the answer arriving in one
  // read.
  LogOn(LoggedIn().Expect("SGG FETCH 7 (FLAGS BODY[])").SendInPieces(c.answer, 5, 0ms));
  FetchedMessage message;
  ComPtr<IStream> stream;
  EXPECT_EQ(session_->FetchMessage(7, &message, stream.Out()), c.result);
  EXPECT_EQ(TakeErrorDescription(), c.description);
  if (!c.text) {
    EXPECT_EQ(message.Text(), nullptr);
    EXPECT_FALSE(stream);
    return;
  }
  ASSERT_NE(message.Text(), nullptr);
  EXPECT_EQ(std::string(message.Text(), message.Length()), *c.text);
  // The text is NUL-terminated right after Length bytes.
  EXPECT_EQ(message.Text()[message.Length()], '\0');
  ASSERT_TRUE(stream);
  // The buffer is 10 bytes larger than expected, so a stream that gave more than the text would
  // show up in the comparison.
  std::string streamed(c.text->size() + 10, '\0');
  ULONG read = 0;
  ASSERT_EQ(stream->Read(streamed.data(), static_cast<ULONG>(streamed.size()), &read), S_OK);
  streamed.resize(read);
  EXPECT_EQ(streamed, *c.text);
}

const std::string kMessage = "From: a@b\r\nSubject: s\r\n\r\nline 1\r\nline 2\r\n";

INSTANTIATE_TEST_SUITE_P(
    Fetch, FetchAnswers,
    ::testing::Values(
        FetchCase{"Whole", "* 7 FETCH (FLAGS (\\Seen) BODY[] {43}\r\n" + kMessage + ")\r\nSGG OK Fetch completed.\r\n",
                  S_OK, kMessage.substr(0, kMessage.size() - 2), std::nullopt},
        FetchCase{"WithoutFinalLineBreak",
                  "* 7 FETCH (BODY[] {20}\r\nSubject: s\r\n\r\nabcdef)\r\nSGG OK done\r\n", S_OK,
                  std::string("Subject: s\r\n"), std::nullopt},
        FetchCase{"WithoutAnyCarriageReturn", "* 7 FETCH (BODY[] {4}\r\nabcd)\r\nSGG OK done\r\n", S_OK,
                  std::string("abcd)"), std::nullopt},
        FetchCase{"FirstLineStarred", "* 7 FETCH (BODY[] {16}\r\n* starred\r\nrest\r\n)\r\nSGG OK done\r\n", S_OK,
                  std::string("rest"), std::nullopt},
        FetchCase{"NoText", "SGG OK Fetch completed.\r\n", S_OK, std::nullopt, std::nullopt},
        FetchCase{"Refused", "SGG NO [EXPUNGEISSUED] Some messages were also expunged\r\n", E_SERVER_REFUSED,
                  std::nullopt, std::string("Some messages were also expunged")},
        FetchCase{"Bad", "SGG BAD Error in IMAP command FETCH: Invalid messageset\r\n", E_FAIL, std::nullopt,
                  std::nullopt},
        FetchCase{"NoStatus", "SGG OK\r\n", E_FAIL, std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<FetchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norva::imap
