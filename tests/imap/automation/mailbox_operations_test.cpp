// The IMAP object's folder and message members against a real server (the
// private Dovecot): what a page appends comes back byte for byte, deleted
// messages go on expunge, copies land in the named folder, folder names with
// spaces, quotes and backslashes survive, and refusals carry the server's
// text.
#include "automation_test_support.h"
#include "dovecot_server.h"
#include "imap_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace norva::imap {
namespace {

using testing::DovecotPort;
using testing::TakeError;
using testing::TakeErrorDescription;
using testing::Text;
using testing::TheObject;
using ::testing::HasSubstr;
using ::testing::Optional;

// A message with CR LF line ends, at least bodyBytes long.
std::string MakeMessage(const std::string& subject, std::size_t bodyBytes = 200) {
  // The headers end with a blank line. Body lines are then added until the whole message, headers
  // included, is at least bodyBytes long, so it can run over by up to one line.
  std::string message = "From: Alice <alice@example.org>\r\nTo: bob@example.org\r\nSubject: " + subject +
                        "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
  for (std::size_t line = 0; message.size() < bodyBytes; ++line)
    message += "line " + std::to_string(line) + " of " + subject + "\r\n";
  return message;
}

// What a raw fetch gives back: the message without its final line break.
std::string Fetched(const std::string& message) { return message.substr(0, message.size() - 2); }

class DovecotMailbox : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = DovecotPort();
    ASSERT_NE(port_, 0);
    // An empty ticket stops the test before any folder is made.
    ticket_ = testing::LogOnTo(port_);
    ASSERT_TRUE(ticket_);
    // The static counter and the process id make each test's folder names differ from earlier
    // tests and from other processes using the same server, for example "M 4242 3 round trip".
    static int tests = 0;
    prefix_ = "M " + std::to_string(getpid()) + " " + std::to_string(++tests);
    // Clears any description left from the log-on or from an earlier test.
    TakeError();
  }

  void TearDown() override {
    // A test that has already logged out resets ticket_, which skips the clean-up.
    if (!ticket_) return;
    // Dovecot does not delete the selected folder.
    imap_.SelectFolder(ticket_.Get(), Text("INBOX").Get());
    // Folders are deleted newest first, so a child such as "Team Notes/Child "one"" goes before
    // its parent. The results are ignored.
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
      imap_.DeleteFolder(ticket_.Get(), Text(*folder).Get());
    imap_.LogOut(ticket_.Get());
  }

  // A new folder of this test, deleted again at its end.
  std::string NewFolder(const std::string& name) {
    const std::string folder = prefix_ + " " + name;
    // The folder is created at the top level (null parent). On failure, the server's description,
    // if any, is printed.
    EXPECT_EQ(imap_.CreateFolder(ticket_.Get(), nullptr, Text(folder).Get()), S_OK) << TakeErrorDescription().value_or("");
    // Recorded even if creation failed, so TearDown still tries to delete it.
    folders_.push_back(folder);
    return folder;
  }

  // Appends each message in the order given and then selects the folder, so Raw(1) is the first
  // message of the list.
  void Fill(const std::string& folder, const std::vector<std::string>& messages) {
    for (const std::string& message : messages)
      ASSERT_EQ(imap_.SaveMail(ticket_.Get(), Text(folder).Get(), Text(message).Get()), S_OK)
          << TakeErrorDescription().value_or("");
    ASSERT_EQ(imap_.SelectFolder(ticket_.Get(), Text(folder).Get()), S_OK);
  }

  std::string Raw(LONG number) {
    Bstr text;
    // A failed fetch fails the test, and whatever the slot holds is still returned.
    const HRESULT hr = imap_.GetRawMailData(ticket_.Get(), number, text.Out());
    EXPECT_EQ(hr, S_OK) << TakeErrorDescription().value_or("");
    return text.Utf8();
  }

  HRESULT Select(const std::string& folder) { return imap_.SelectFolder(ticket_.Get(), Text(folder).Get()); }

  IIMAP& imap_ = TheObject();
  std::uint16_t port_ = 0;
  Bstr ticket_;
  std::string prefix_;
  std::vector<std::string> folders_;
};

// The first message holds lines that look like a tagged completion, an untagged FETCH with a
// literal marker, a bare literal marker and a LOGOUT, plus a 600-byte line. The fetch must count
// the literal's bytes rather than stop at a line that looks like an end.
TEST_F(DovecotMailbox, AppendedMessagesComeBackByteForByte) {
  // Lines that look like the protocol must stay inside the literal.
  const std::string protocolLike = "Subject: look-alikes\r\n\r\nSGG OK fake completion\r\n* 2 FETCH (BODY[] {3}\r\n"
                                   ")\r\n{5}\r\nSGG LOGOUT\r\n" +
                                   std::string(600, 'w') + "\r\n";
  // Non-ASCII UTF-8 bytes in the subject must survive the conversion to BSTR and back.
  const std::string international = MakeMessage("Gr\xC3\xBC\xC3\x9F" "e caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80");
  // About 300000 bytes, so both the append and the fetch move one large literal.
  const std::string large = MakeMessage("large", 300000);
  const std::string folder = NewFolder("round trip");
  Fill(folder, {protocolLike, international, large});
  EXPECT_EQ(Raw(1), Fetched(protocolLike));
  EXPECT_EQ(Raw(2), Fetched(international));
  EXPECT_EQ(Raw(3), Fetched(large));
  // Dovecot answers BAD for a message the folder does not hold.
  Bstr missing;
  // Only three messages were appended, so number 4 is absent.
  EXPECT_EQ(imap_.GetRawMailData(ticket_.Get(), 4, missing.Out()), E_FAIL);
  EXPECT_FALSE(missing);
  // This E_FAIL leaves no error description, unlike the E_SERVER_REFUSED results in later tests.
  EXPECT_FALSE(TakeError());
}

TEST_F(DovecotMailbox, UnderCodePage1252AMessageTravelsAsLatin1) {
  const std::string folder = NewFolder("latin-1");
  const std::string message = MakeMessage("Gr\xC3\xBC\xC3\x9F" "e caf\xC3\xA9");
  {
    // The system code page is 1252 while this object lives, and it is restored when the block
    // ends.
    testing::ScopedSystemCodePage latin1(1252);
    Fill(folder, {message});
    // Under the same code page, the conversion both ways gives the message back unchanged.
    EXPECT_EQ(Raw(1), Fetched(message));
  }
  // Read as UTF-8, the single bytes the server holds for ü, ß and é are no
  // characters.
  std::string asUtf8 = Fetched(message);
  for (const char* character : {"\xC3\xBC", "\xC3\x9F", "\xC3\xA9"}) {
    // Each two-byte sequence becomes the three bytes of the UTF-8 replacement character. The
    // search resumes at the replaced spot, which cannot match again because the replacement does
    // not begin with 0xC3.
    for (std::size_t at = asUtf8.find(character); at != std::string::npos; at = asUtf8.find(character, at))
      asUtf8.replace(at, 2, "\xEF\xBF\xBD");
  }
  // Read outside the scope, the stored single bytes come back as replacement characters.
  EXPECT_EQ(Raw(1), asUtf8);
}

TEST_F(DovecotMailbox, MessagesMarkedDeletedGoAwayOnCommit) {
  const std::vector<std::string> messages = {MakeMessage("one"), MakeMessage("two"), MakeMessage("three")};
  Fill(NewFolder("expunge"), messages);
  EXPECT_EQ(imap_.DeleteMail(ticket_.Get(), 2), S_OK);
  // DeleteMail only marks the message, which stays fetchable until CommitDelete.
  EXPECT_EQ(Raw(2), Fetched(messages[1])) << "marked, not yet gone";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(imap_.CommitDelete(ticket_.Get()), S_OK);
  // The test requires CommitDelete to take at least one second.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(Raw(1), Fetched(messages[0]));
  // After the expunge the numbers close up: the old message 3 is now 2, and number 3 no longer
  // exists.
  EXPECT_EQ(Raw(2), Fetched(messages[2]));
  Bstr gone;
  EXPECT_EQ(imap_.GetRawMailData(ticket_.Get(), 3, gone.Out()), E_FAIL);
  // A message number the folder does not hold: BAD, with the server's text.
  EXPECT_EQ(imap_.DeleteMail(ticket_.Get(), 9), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(HasSubstr("Invalid messageset")));
}

TEST_F(DovecotMailbox, CopiesLandInTheNamedFolder) {
  const std::vector<std::string> messages = {MakeMessage("first"), MakeMessage("second")};
  const std::string source = NewFolder("copy source");
  // The target name holds quotes and a backslash, so COPY must quote and escape it.
  const std::string target = NewFolder("copy \"target\" \\ here");
  Fill(source, messages);
  EXPECT_EQ(imap_.CopyMail(ticket_.Get(), 2, Text(target).Get()), S_OK) << TakeErrorDescription().value_or("");
  // Copied second and then first, so in the target Raw(1) is "second" and Raw(2) is "first".
  EXPECT_EQ(imap_.CopyMail(ticket_.Get(), 1, Text(target).Get()), S_OK);
  EXPECT_EQ(imap_.CopyMail(ticket_.Get(), 5, Text(target).Get()), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(HasSubstr("Invalid messageset")));
  // A folder that was never created.
  EXPECT_EQ(imap_.CopyMail(ticket_.Get(), 1, Text(prefix_ + " nowhere").Get()), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(HasSubstr("doesn't exist")));
  ASSERT_EQ(Select(target), S_OK);
  EXPECT_EQ(Raw(1), Fetched(messages[1]));
  EXPECT_EQ(Raw(2), Fetched(messages[0]));
}

TEST_F(DovecotMailbox, FolderNamesWithSpacesQuotesAndBackslashes) {
  const std::string spaced = NewFolder("Team Notes");
  const std::string quoted = NewFolder("Say \"hi\"");
  const std::string slashed = NewFolder("back\\slash");
  ASSERT_EQ(imap_.CreateFolder(ticket_.Get(), Text(spaced).Get(), Text("Child \"one\"").Get()), S_OK)
      << TakeErrorDescription().value_or("");
  // The child's full name joins parent and name with "/". It goes after its parent in folders_, so
  // TearDown deletes it first.
  folders_.push_back(spaced + "/Child \"one\"");
  // All four folders, the child included, must be selectable under their exact names.
  for (const std::string& folder : folders_) EXPECT_EQ(Select(folder), S_OK) << folder;

  const std::string renamed = prefix_ + " Said \"bye\" \\o";
  ASSERT_EQ(imap_.RenameFolder(ticket_.Get(), Text(quoted).Get(), Text(renamed).Get()), S_OK)
      << TakeErrorDescription().value_or("");
  // Index 1 is the "Say "hi"" folder (0 spaced, 1 quoted, 2 slashed, 3 child), so TearDown now
  // deletes the new name.
  folders_[1] = renamed;
  EXPECT_EQ(Select(renamed), S_OK);
  EXPECT_EQ(Select(quoted), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(HasSubstr("doesn't exist")));

  // Leaves none of this test's folders selected before one is deleted.
  ASSERT_EQ(Select("INBOX"), S_OK);
  EXPECT_EQ(imap_.DeleteFolder(ticket_.Get(), Text(slashed).Get()), S_OK);
  // Removed from folders_ so TearDown does not try to delete it again.
  folders_.erase(folders_.begin() + 2);
  EXPECT_EQ(Select(slashed), E_SERVER_REFUSED);
  EXPECT_EQ(imap_.DeleteFolder(ticket_.Get(), Text(slashed).Get()), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(HasSubstr("doesn't exist")));
  EXPECT_EQ(imap_.CreateFolder(ticket_.Get(), nullptr, Text(spaced).Get()), E_SERVER_REFUSED);
  EXPECT_THAT(TakeErrorDescription(), Optional(HasSubstr("already exists")));
}

TEST_F(DovecotMailbox, RefusalsAndTimeOutsCarryTheirDescriptions) {
  EXPECT_EQ(Select(prefix_ + " absent"), E_SERVER_REFUSED);
  // ErrorTexts carries the description and an interface id.
  std::optional<ErrorTexts> refusal = TakeError();
  ASSERT_TRUE(refusal);
  // The description names the folder as sent, followed by " (".
  EXPECT_THAT(Utf16ToUtf8(refusal->description), HasSubstr("doesn't exist: " + prefix_ + " absent ("));
  EXPECT_EQ(refusal->iid, GUID{}) << "reports name no interface";

  // The ticket is aged by 901 seconds, one more than the 900-second default SessionTimeout, so its
  // session counts as timed out.
  const Bstr expired = testing::AgedTicket(ticket_.Get(), 901);
  EXPECT_EQ(imap_.SelectFolder(expired.Get(), Text("INBOX").Get()), E_SESSION_TIMEOUT);
  EXPECT_EQ(TakeErrorDescription(), "Session is timeout. Please log in again.");

  Bstr refused;
  EXPECT_EQ(imap_.LogOn(Text("127.0.0.1").Get(), Text(std::to_string(port_)).Get(), Text(testing::kDovecotUser).Get(),
                        Text("wrong").Get(), refused.Out()),
            E_SERVER_REFUSED);
  // A refused log-on leaves the slot null.
  EXPECT_FALSE(refused);
  EXPECT_EQ(TakeErrorDescription(), "Authentication failed.");

  ASSERT_EQ(imap_.LogOut(ticket_.Get()), S_OK);
  // After LogOut the ticket names no session, which gives no description. ticket_ is reset so
  // TearDown skips its clean-up.
  EXPECT_EQ(imap_.SelectFolder(ticket_.Get(), Text("INBOX").Get()), E_SESSION_NOT_FOUND);
  EXPECT_FALSE(TakeError());
  ticket_.Reset();
}

TEST_F(DovecotMailbox, LogOutTwiceGivesOkThenFalse) {
  // A second session, with the quoted-user credentials, opened beside the fixture's own.
  Bstr quotedTicket = testing::LogOnTo(port_, testing::kQuotedUser, testing::kQuotedPassword);
  ASSERT_TRUE(quotedTicket);
  EXPECT_EQ(imap_.LogOut(quotedTicket.Get()), S_OK);
  // A second LogOut of the same ticket gives S_FALSE, not an error.
  EXPECT_EQ(imap_.LogOut(quotedTicket.Get()), S_FALSE);
  EXPECT_EQ(imap_.CommitDelete(quotedTicket.Get()), E_SESSION_NOT_FOUND);
  // Once the session is gone, members give E_SESSION_NOT_FOUND without a description.
  EXPECT_EQ(imap_.SaveMail(quotedTicket.Get(), Text("INBOX").Get(), Text("x\r\n").Get()), E_SESSION_NOT_FOUND);
  EXPECT_FALSE(TakeError());
  // The other session is untouched.
  EXPECT_EQ(Select("INBOX"), S_OK);
}

}  // namespace
}  // namespace norva::imap
