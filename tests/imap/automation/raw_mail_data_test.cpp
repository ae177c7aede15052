// GetRawMailData's outcomes for each kind of FETCH answer a server can give,
// from a server that answers message n with the n-th answer of a table.
#include "automation_test_support.h"
#include "imap_errors.h"
#include "scripted_imap_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norva::imap {
namespace {

using testing::TakeError;
using testing::TakeErrorDescription;
using testing::Text;
using testing::TheObject;

// One row of the table. text is the string expected back, or nullopt when no string should be
// returned. description is the expected error description, or nullopt when none should be left.
struct FetchCase {
  const char* name;
  std::string answer;  // to "SGG FETCH n (FLAGS BODY[])"
  HRESULT result;
  std::optional<std::string> text;
  std::optional<std::string> description;
};

// Row i answers message i + 1. In the first row the literal {14} covers "Subject: a\r\n" (12
// bytes) plus "\r\n" (2). The expected text keeps only the first 12 bytes.
const FetchCase kCases[] = {
    {"a message", "* 1 FETCH (FLAGS (\\Seen) BODY[] {14}\r\nSubject: a\r\n\r\n)\r\nSGG OK done\r\n", S_OK,
     "Subject: a\r\n", std::nullopt},
    {"an answer without message text", "SGG OK nothing to show\r\n", S_OK, std::nullopt, std::nullopt},
    {"a message text that ends up empty", "* 1 FETCH (BODY[] {4}\r\n\r\nab)\r\nSGG OK done\r\n", E_INVALIDARG,
     std::nullopt, std::nullopt},
    {"a text without a line break", "* 1 FETCH (BODY[] {2}\r\nab)\r\nSGG OK done\r\n", S_OK, "ab)", std::nullopt},
    {"a refusal", "SGG NO [UNAVAILABLE] Message is gone\r\n", E_SERVER_REFUSED, std::nullopt, "Message is gone"},
    {"a bad command", "SGG BAD Error in IMAP command FETCH: Invalid messageset\r\n", E_FAIL, std::nullopt,
     std::nullopt},
};

std::string AnswerFromTheTable(const std::string& line) {
  const std::string prefix = "SGG FETCH ";
  // Every line except a FETCH gets the agreeing answer, so log-on and log-out go through. stoul
  // stops at the first non-digit: "SGG FETCH 3 (FLAGS BODY[])" gives 3, which selects kCases[2].
  // Numbers outside the table get BAD.
  if (line.rfind(prefix, 0) != 0) return testing::AgreeingAnswer(line);
  const std::size_t number = std::stoul(line.substr(prefix.size()));
  return number >= 1 && number <= std::size(kCases) ? kCases[number - 1].answer : "SGG BAD no such case\r\n";
}

TEST(RawMailData, EachKindOfFetchAnswerHasItsOutcome) {
  IIMAP& imap = TheObject();
  testing::ScriptedImapServer server;
  server.SetResponder(AnswerFromTheTable, 0);
  const Bstr ticket = testing::LogOnTo(server.Port());
  ASSERT_TRUE(ticket);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const FetchCase& c = kCases[i];
    SCOPED_TRACE(c.name);
    // Clears any error left over from the previous row, so each row's description comes only from
    // its own call.
    TakeError();
    Bstr text;
    EXPECT_EQ(imap.GetRawMailData(ticket.Get(), static_cast<LONG>(i + 1), text.Out()), c.result);
    // Presence is compared as well as content: a null output must match nullopt, not an empty
    // string.
    EXPECT_EQ(text ? std::optional(text.Utf8()) : std::nullopt, c.text);
    EXPECT_EQ(TakeErrorDescription(), c.description);
  }
  EXPECT_EQ(imap.LogOut(ticket.Get()), S_OK);
  EXPECT_THAT(server.Finish(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace norva::imap
