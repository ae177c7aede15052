/*
 * End-to-end tests of the session calls against the private Dovecot. They cover login, appending
 * and fetching messages, flagging and expunging, copying, and creating, renaming and deleting
 * folders with awkward names. They also cover reselecting after a reconnect, fetch time for large
 * messages, and many sessions on many threads. Each DovecotClient test works in a folder named
 * from the process id and a counter. TearDown deletes that folder through the session the test
 * left in session_. After failing calls, the thread's error text is taken and checked for the
 * server's wording.
 */
#include "client_test_support.h"
#include "dovecot_server.h"
#include "imap_errors.h"

#include <norva/bstr.h>
#include <norva/com_ptr.h>
#include <norva/stream.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace norva::imap {
namespace {

using namespace std::chrono_literals;
using testing::DovecotPort;
using testing::TakeErrorDescription;
using ::testing::HasSubstr;
using ::testing::Optional;

// A message with CR LF line ends; the fetch gives it back without its final
// line break.
std::string MakeMessage(const std::string& subject, std::size_t bodyBytes) {
  // Numbered lines with quotes, a backslash, parentheses and a literal-like {7} are added until
  // the message holds at least bodyBytes. It can overshoot by up to one line, and a bodyBytes
  // smaller than the header adds none.
  std::string message = "From: Alice <alice@example.org>\r\nTo: bob@example.org\r\nSubject: " + subject +
                        "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
  std::string line;
  for (std::size_t i = 0; message.size() < bodyBytes; ++i) {
    line = "line " + std::to_string(i) + " of " + subject + " \"quoted\" \\ (paren) {7}\r\n";
    message += line;
  }
  return message;
}

std::u16string Wide(const std::string& text) { return Utf8ToUtf16(text); }

// Assumes the message ends in CR LF, as MakeMessage's messages do.
std::string WithoutFinalLineBreak(const std::string& message) { return message.substr(0, message.size() - 2); }

class DovecotClient : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StartedEngine();
    // Discards any error text an earlier test left on this thread, so this test's checks see only
    // their own.
    TakeErrorDescription();
    port_ = DovecotPort();
    ASSERT_NE(port_, 0);
    // The counter keeps each test's folder name distinct within the process, and the process id
    // keeps concurrent runs apart.
    static int tests = 0;
    folder_ = Wide("T " + std::to_string(getpid()) + " " + std::to_string(++tests));
  }

  void TearDown() override {
    // Results are not checked here, since an early failure may have left no folder to delete.
    if (session_) {
      // Dovecot does not delete the selected folder.
      session_->SelectFolder(u"INBOX");
      session_->DeleteFolder(folder_);
      session_->Logout();
    }
  }

  // Returns null both when connecting fails and when LOGIN fails; a LOGIN failure also fails the
  // test with the server's error text.
  std::unique_ptr<CPop3ConnectionObject> LogOn(const char* user = testing::kDovecotUser,
                                               const char* password = testing::kDovecotPassword) {
    std::unique_ptr<CPop3ConnectionObject> session = testing::ConnectTo(port_);
    if (!session) return nullptr;
    const HRESULT hr = session->LogIn(user, password);
    EXPECT_EQ(hr, S_OK) << TakeErrorDescription().value_or("");
    return hr == S_OK ? std::move(session) : nullptr;
  }

  // The test's own folder, created and selected, holding the messages.
  void FillFolder(const std::vector<std::string>& messages) {
    // The empty parent creates the folder at the top level.
    ASSERT_EQ(session_->CreateFolder(u"", folder_), S_OK) << TakeErrorDescription().value_or("");
    for (const std::string& message : messages) ASSERT_EQ(session_->AppendMail(folder_, Wide(message)), S_OK);
    ASSERT_EQ(session_->SelectFolder(folder_), S_OK);
  }

  std::string Fetch(LONG number) {
    FetchedMessage message;
    const HRESULT hr = session_->FetchMessage(number, &message, nullptr);
    EXPECT_EQ(hr, S_OK) << TakeErrorDescription().value_or("");
    return message.Text() ? std::string(message.Text(), message.Length()) : std::string("<none>");
  }

  std::uint16_t port_ = 0;
  std::u16string folder_;
  std::unique_ptr<CPop3ConnectionObject> session_;
};

TEST_F(DovecotClient, LogInSucceedsWithTheRightPasswordAndReportsTheServersRefusalOtherwise) {
  session_ = LogOn();
  ASSERT_NE(session_, nullptr);
  // After login the session holds the server's capability bits and its advertised mechanisms.
  EXPECT_TRUE(session_->Capabilities() & kCapabilityImap4rev1);
  EXPECT_THAT(session_->AuthMechanisms(), ::testing::Contains("PLAIN"));

  std::unique_ptr<CPop3ConnectionObject> refused = testing::ConnectTo(port_);
  ASSERT_NE(refused, nullptr);
  // A wrong password gives E_SERVER_REFUSED and leaves the server's text on the thread.
  EXPECT_EQ(refused->LogIn(testing::kDovecotUser, "wrong"), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(HasSubstr("Authentication failed")));
}

TEST_F(DovecotClient, APasswordThatIsNoAtomIsSentQuoted) {
  // The password holds a quote, backslash, spaces, percent, star and parenthesis, so it only logs
  // in if LOGIN sends it quoted with escapes.
  std::unique_ptr<CPop3ConnectionObject> session = LogOn(testing::kQuotedUser, testing::kQuotedPassword);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->Logout(), S_OK);
}

TEST_F(DovecotClient, AnAppendedMessageIsFetchedBackByteForByte) {
  session_ = LogOn();
  ASSERT_NE(session_, nullptr);
  const std::string message = MakeMessage("round trip", 5000);
  FillFolder({message});
  FetchedMessage fetched;
  ComPtr<IStream> stream;
  // Given a stream, FetchMessage also hands the message back through it. Both copies lack the
  // final CR LF.
  ASSERT_EQ(session_->FetchMessage(1, &fetched, stream.Out()), S_OK);
  ASSERT_NE(fetched.Text(), nullptr);
  EXPECT_EQ(std::string(fetched.Text(), fetched.Length()), WithoutFinalLineBreak(message));
  std::string streamed(message.size(), '\0');
  ULONG read = 0;
  // A single Read asking for the whole message size returns all of it, two bytes short.
  ASSERT_EQ(stream->Read(streamed.data(), static_cast<ULONG>(streamed.size()), &read), S_OK);
  streamed.resize(read);
  EXPECT_EQ(streamed, WithoutFinalLineBreak(message));
  // A message the folder does not hold: Dovecot answers BAD.
  FetchedMessage missing;
  // This BAD answer gives E_FAIL and no text. Unlike the NO refusals below, it leaves no error
  // text on the thread.
  EXPECT_EQ(session_->FetchMessage(9, &missing, nullptr), E_FAIL);
  EXPECT_EQ(missing.Text(), nullptr);
  EXPECT_EQ(TakeErrorDescription(), std::nullopt);
}

TEST_F(DovecotClient, MessagesMarkedDeletedGoAwayOnExpunge) {
  session_ = LogOn();
  ASSERT_NE(session_, nullptr);
  const std::string first = MakeMessage("first", 300);
  const std::string second = MakeMessage("second", 300);
  FillFolder({first, second});
  EXPECT_EQ(session_->MarkDeleted(1), S_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(session_->Expunge(), S_OK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
  // After message 1 is expunged, the second message is renumbered as 1.
  EXPECT_EQ(Fetch(1), WithoutFinalLineBreak(second));
  // With one message left, message 5 is outside the folder and the server refuses it with NO.
  EXPECT_EQ(session_->MarkDeleted(5), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(HasSubstr("Invalid messageset")));
}

TEST_F(DovecotClient, CopyPutsTheMessageIntoAnotherFolder) {
  session_ = LogOn();
  ASSERT_NE(session_, nullptr);
  const std::string message = MakeMessage("copied", 200);
  FillFolder({message});
  const std::u16string target = folder_ + u" copy";
  ASSERT_EQ(session_->CreateFolder(u"", target), S_OK);
  EXPECT_EQ(session_->CopyMail(1, target), S_OK);
  // Copying to a missing folder is refused with the server's NO text.
  EXPECT_EQ(session_->CopyMail(1, u"No Such Folder"), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(HasSubstr("doesn't exist")));
  ASSERT_EQ(session_->SelectFolder(target), S_OK);
  EXPECT_EQ(Fetch(1), WithoutFinalLineBreak(message));
  ASSERT_EQ(session_->SelectFolder(u"INBOX"), S_OK);
  EXPECT_EQ(session_->DeleteFolder(target), S_OK);
}

TEST_F(DovecotClient, FoldersWithSpacesQuotesAndBackslashesAreCreatedRenamedAndDeleted) {
  session_ = LogOn();
  ASSERT_NE(session_, nullptr);
  // The names hold spaces, quotes and backslashes, which must be quoted and escaped. The child is
  // addressed with '/' between parent and child.
  const std::u16string parent = folder_ + u" \"Q\" \\ x";
  const std::u16string renamed = folder_ + u" renamed \\ \"R\"";
  ASSERT_EQ(session_->CreateFolder(u"", parent), S_OK) << TakeErrorDescription().value_or("");
  ASSERT_EQ(session_->CreateFolder(parent, u"Child \"C\""), S_OK) << TakeErrorDescription().value_or("");
  EXPECT_EQ(session_->SelectFolder(parent + u"/Child \"C\""), S_OK);
  // Renaming the parent moves its child with it. Selecting the old name then fails, and the failed
  // select leaves no folder selected.
  EXPECT_EQ(session_->RenameFolder(parent, renamed), S_OK) << TakeErrorDescription().value_or("");
  EXPECT_EQ(session_->SelectFolder(renamed + u"/Child \"C\""), S_OK);
  EXPECT_EQ(session_->SelectFolder(parent), E_SERVER_REFUSED);
  EXPECT_FALSE(session_->SelectedFolder());
  ASSERT_EQ(session_->SelectFolder(u"INBOX"), S_OK);
  // The child is deleted before its parent. A second delete of the parent is refused because it no
  // longer exists.
  EXPECT_EQ(session_->DeleteFolder(renamed + u"/Child \"C\""), S_OK);
  EXPECT_EQ(session_->DeleteFolder(renamed), S_OK);
  EXPECT_EQ(session_->DeleteFolder(renamed), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(HasSubstr("doesn't exist")));
}

TEST_F(DovecotClient, AfterAReconnectionNoFolderIsSelectedOnTheServer) {
  session_ = LogOn();
  ASSERT_NE(session_, nullptr);
  FillFolder({MakeMessage("kept", 200)});
  // Close drops the connection, so the session reports broken. The next call reaches the server on
  // a new session where nothing is selected yet.
  session_->Close();
  EXPECT_TRUE(session_->IsBroken());
  EXPECT_EQ(session_->MarkDeleted(1), E_SERVER_REFUSED) << "the new session has nothing selected";
  EXPECT_THAT(TakeErrorDescription(), Optional(HasSubstr("mailbox selected")));
  EXPECT_EQ(session_->SelectedFolder().View(), folder_) << "the session still remembers its folder";
  ASSERT_EQ(session_->SelectFolder(folder_), S_OK);
  EXPECT_EQ(session_->MarkDeleted(1), S_OK);
}

TEST_F(DovecotClient, ALargeMessageIsFetchedInTimeProportionalToItsSize) {
  session_ = LogOn();
  ASSERT_NE(session_, nullptr);
  // 2 << 20 is 2 MiB and 20 << 20 is 20 MiB.
  const std::string small = MakeMessage("small", 2 << 20);
  const std::string large = MakeMessage("large", 20 << 20);
  FillFolder({small, large});
  auto timed = [this](LONG number, const std::string& expected) {
    const auto start = std::chrono::steady_clock::now();
    FetchedMessage fetched;
    EXPECT_EQ(session_->FetchMessage(number, &fetched, nullptr), S_OK);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(fetched.Text() && std::string_view(fetched.Text(), fetched.Length()) == WithoutFinalLineBreak(expected));
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed);
  };
  timed(1, small);  // warms the server's caches
  const auto smallTime = timed(1, small);
  const auto largeTime = timed(2, large);
  // Ten times the bytes: a buffer copied whole on every piece would take a
  // hundred times as long.
  EXPECT_LT(largeTime, 30 * std::max(smallTime, std::chrono::microseconds(20000)))
      << "2 MiB: " << smallTime.count() << " us, 20 MiB: " << largeTime.count() << " us";
}

// Sessions on many threads at once, each with its own folder and message:
// every answer reaches the session that asked for it, and the engine's
// registry empties when the sessions are gone.
TEST(DovecotConcurrency, ManySessionsOnManyThreadsNeverCrossAnswers) {
  CompletionPortEngine& engine = testing::StartedEngine();
  const std::uint16_t port = DovecotPort();
  ASSERT_NE(port, 0);
  constexpr int kThreads = 16;
  constexpr int kSessionsPerThread = 4;
  constexpr int kRounds = 6;
  const std::size_t before = engine.ConnectionCount();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      struct Owned {
        std::unique_ptr<CPop3ConnectionObject> session;
        std::u16string folder;
        std::string message;
      };
      std::vector<Owned> owned;
      for (int s = 0; s < kSessionsPerThread; ++s) {
        Owned o;
        const std::string name = "C " + std::to_string(getpid()) + " " + std::to_string(t) + "-" + std::to_string(s);
        o.folder = Wide(name);
        // Each session's message differs in subject and size (at least 20000, 23000, 26000 or
        // 29000 bytes), so a crossed answer fails the comparison.
        o.message = MakeMessage(name, 20000 + 3000 * static_cast<std::size_t>(s));
        // A setup failure is counted once and ends this thread's work.
        if (engine.CreateConnection("127.0.0.1", port, &o.session) != S_OK ||
            o.session->LogIn(testing::kDovecotUser, testing::kDovecotPassword) != S_OK ||
            o.session->CreateFolder(u"", o.folder) != S_OK ||
            o.session->AppendMail(o.folder, Wide(o.message)) != S_OK) {
          failures++;
          return;
        }
        owned.push_back(std::move(o));
      }
      for (int round = 0; round < kRounds; ++round) {
        for (Owned& o : owned) {
          FetchedMessage fetched;
          // Each round reselects the session's own folder, fetches message 1, compares it with
          // what was appended, and then sends NOOP.
          if (o.session->SelectFolder(o.folder) != S_OK || o.session->FetchMessage(1, &fetched, nullptr) != S_OK ||
              !fetched.Text() || std::string(fetched.Text(), fetched.Length()) != WithoutFinalLineBreak(o.message) ||
              o.session->Noop() != S_OK) {
            failures++;
          }
        }
      }
      for (Owned& o : owned) {
        // INBOX is selected first, as in TearDown, before the session's folder is deleted.
        if (o.session->SelectFolder(u"INBOX") != S_OK || o.session->DeleteFolder(o.folder) != S_OK ||
            o.session->Logout() != S_OK) {
          failures++;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // After every session has logged out and been destroyed, the registry must be back to its
  // starting count.
  EXPECT_EQ(engine.ConnectionCount(), before);
}

}  // namespace
}  // namespace norva::imap
