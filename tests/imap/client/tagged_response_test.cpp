/*
 * Tests ParseTaggedResponse, which takes a whole answer whose final line break is already cut and
 * splits it into the untagged lines, the trailing data, the status word, the third word and the
 * remaining text. Each part is a view into the answer. Parse copies every part into a Parsed, so
 * that a part that was not found (null data) stays distinguishable from one that is present but
 * empty. The cases then check how the status word maps to S_OK, S_FALSE or E_FAIL, and where the
 * untagged run ends and the trailing data begins.
 */
#include "tagged_response.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norva::imap {
namespace {

// The fields are copies because the views point into Parse's by-value argument, which is destroyed
// when Parse returns.
struct Parsed {
  HRESULT result;
  std::optional<std::string> untagged;
  std::optional<std::string> trailing;
  std::optional<std::string> status;
  std::string thirdWord;
  std::string text;
};

// A null data pointer means the parser did not set the part, which becomes nullopt; an empty view
// with data becomes "", as in the empty trailing case below.
std::optional<std::string> Text(std::string_view part) {
  if (!part.data()) return std::nullopt;
  return std::string(part);
}

Parsed Parse(std::string answer) {
  TaggedResponse parts;
  const HRESULT result = ParseTaggedResponse(answer.data(), answer.size(), &parts);
  // Text is expected to be set even when empty, so only the other parts go through Text.
  EXPECT_NE(parts.text.data(), nullptr);
  return {result, Text(parts.untagged), Text(parts.trailing), Text(parts.status), std::string(parts.thirdWord),
          std::string(parts.text)};
}

TEST(ParseTaggedResponse, StatusDecidesTheResult) {
  struct Case {
    std::string line;
    HRESULT result;
    std::string thirdWord;
    std::string text;
  };
  // Only an exact upper-case OK or NO as the second word gives success or S_FALSE, though OKAY
  // also passes. With a double blank the second word is empty, so "OK" becomes the third word and
  // the result is E_FAIL.
  const Case cases[] = {
      {"SGG OK LOGIN completed", S_OK, "LOGIN", "completed"},
      {"SGG OK done", S_OK, "done", ""},
      {"SGG OKAY fine by me", S_OK, "fine", "by me"},
      {"SGG NO [TRYCREATE] Mailbox does not exist", S_FALSE, "[TRYCREATE]", "Mailbox does not exist"},
      {"SGG NO Mailbox does not exist", S_FALSE, "Mailbox", "does not exist"},
      {"SGG BAD Command unknown", E_FAIL, "Command", "unknown"},
      {"SGG ok lower case", E_FAIL, "lower", "case"},
      {"SGG PREAUTH welcome home", E_FAIL, "welcome", "home"},
      // Fewer than three words: no status at all.
      {"SGG OK", E_FAIL, "", ""},
      {"SGG", E_FAIL, "", ""},
      {"", E_FAIL, "", ""},
      {"SGG OK ", S_OK, "", ""},
      {"SGG  OK twice", E_FAIL, "OK", "twice"},
  };
  for (const Case& c : cases) {
    Parsed parsed = Parse(c.line);
    EXPECT_EQ(parsed.result, c.result) << c.line;
    EXPECT_EQ(parsed.thirdWord, c.thirdWord) << c.line;
    EXPECT_EQ(parsed.text, c.text) << c.line;
    EXPECT_FALSE(parsed.untagged) << c.line;
    EXPECT_FALSE(parsed.trailing) << c.line;
  }
}

TEST(ParseTaggedResponse, SplitsUntaggedLinesFromTheStatusLine) {
  Parsed parsed = Parse("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\nSGG OK CAPABILITY completed");
  EXPECT_EQ(parsed.result, S_OK);
  EXPECT_EQ(parsed.untagged, "* CAPABILITY IMAP4rev1 AUTH=PLAIN");
  EXPECT_FALSE(parsed.trailing);
  EXPECT_EQ(parsed.status, "OK");

  // The untagged part keeps the CR LF between its lines and loses only the one before the tagged
  // line.
  parsed = Parse("* 3 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 7]\r\nSGG NO [READ-ONLY] done");
  EXPECT_EQ(parsed.result, S_FALSE);
  EXPECT_EQ(parsed.untagged, "* 3 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 7]");
  EXPECT_FALSE(parsed.trailing);
  EXPECT_EQ(parsed.text, "done");

  parsed = Parse("+ ready\r\nSGG OK x y");
  EXPECT_EQ(parsed.untagged, "+ ready");
  EXPECT_FALSE(parsed.trailing) << "only answers that begin with * have trailing data";
}

TEST(ParseTaggedResponse, TheLineAfterTheLeadingUntaggedRunStartsTheTrailingData) {
  const std::string message = "Subject: hi\r\n\r\nbody line\r\n";
  Parsed parsed = Parse("* 1 FETCH (FLAGS (\\Seen) BODY[] {26}\r\n" + message + ")\r\nSGG OK FETCH completed");
  EXPECT_EQ(parsed.result, S_OK);
  EXPECT_EQ(parsed.untagged, "* 1 FETCH (FLAGS (\\Seen) BODY[] {26}");
  EXPECT_EQ(parsed.trailing, message + ")");

  // A message whose first line begins with "*" counts as part of the run.
  parsed = Parse("* 1 FETCH (BODY[] {9}\r\n* starred\r\nrest)\r\nSGG OK done");
  EXPECT_EQ(parsed.untagged, "* 1 FETCH (BODY[] {9}\r\n* starred");
  EXPECT_EQ(parsed.trailing, "rest)");

  // An empty line after the run gives empty trailing data.
  parsed = Parse("* a\r\n\r\nSGG OK done");
  EXPECT_EQ(parsed.untagged, "* a");
  EXPECT_EQ(parsed.trailing, "");
}

TEST(ParseTaggedResponse, BinaryBytesInTheDataDoNotCutItShort) {
  std::string answer = "* 1 FETCH (BODY[] {5}\r\na";
  answer += '\0';
  answer += "b\rc)\r\nSGG OK done";
  // The parse works from the given length, so the zero byte and the bare CR stay inside the
  // trailing data, giving 6 bytes.
  Parsed parsed = Parse(answer);
  EXPECT_EQ(parsed.result, S_OK);
  ASSERT_TRUE(parsed.trailing);
  EXPECT_EQ(*parsed.trailing, std::string("a\0b\rc)", 6));
}

TEST(ParseTaggedResponse, ANullPartsPointerIsRefused) {
  char answer[] = "SGG OK done";
  // The length leaves out the array's terminating NUL, so it is the length of the text only.
  EXPECT_EQ(ParseTaggedResponse(answer, sizeof answer - 1, nullptr), E_POINTER);
  TaggedResponse parts;
  EXPECT_EQ(ParseTaggedResponse(nullptr, 0, &parts), E_POINTER);
}

}  // namespace
}  // namespace norva::imap
