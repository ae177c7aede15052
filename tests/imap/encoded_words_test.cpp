// Encoded words in header values, their B and Q payloads, and what a caller
// sees after converting the decoded bytes with one code page.
#include "encoded_words.h"

#include "payload_decoding.h"

#include <norva/codepage.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norva::imap {
namespace {

// An absent expected value means DecodeEncodedWords returned nullopt.
struct DecodeCase {
  const char* name;
  std::string_view input;
  std::optional<std::string_view> expected;  // absent: the caller keeps the raw text
};

void ExpectDecodes(const DecodeCase& c) {
  SCOPED_TRACE(c.name);
  const std::optional<std::string> decoded = DecodeEncodedWords(c.input);
  ASSERT_EQ(decoded.has_value(), c.expected.has_value());
  if (decoded) {
    EXPECT_EQ(*decoded, *c.expected);
    // A decoded result is never longer than its input, because every encoded form takes at least
    // as many input bytes as the bytes it yields.
    EXPECT_LE(decoded->size(), c.input.size());
  }
}

// An encoded word whose length, from "=?" to the "?" of "?=", is exactly length.
std::string WordOfLength(std::size_t length) {
  const std::string opening = "=?us-ascii?Q?";
  // The opening is 13 characters, so the run of 'a' fills the rest of the requested length and the
  // closing "?=" follows it.
  return opening + std::string(length - opening.size(), 'a') + "?=";
}

TEST(EncodedWords, DecodesBAndQWordsWhateverTheirCharset) {
  // A literal such as "Gr\xC3\xBC\xC3\x9F" "e" is split because otherwise the e would be read as
  // one more hex digit of the escape. The cases show that the charset name is never used: the
  // bytes of every word are kept as they are, even when the charset is unknown or empty.
  const DecodeCase cases[] = {
      {"Q, ISO-8859-1", "=?iso-8859-1?Q?Caf=E9_au_lait?=", "Caf\xE9 au lait"},
      {"B with padding", "Re: =?utf-8?B?SGVsbG8=?=", "Re: Hello"},
      {"B without padding", "Re: =?utf-8?B?SGVsbG8?=", "Re: Hello"},
      {"Q, UTF-8", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"B, UTF-8", "=?UTF-8?B?R3LDvMOfZQ==?=", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"Q, windows-1252", "=?windows-1252?Q?=80_5?=", "\x80 5"},
      {"B, Shift_JIS", "=?Shift_JIS?B?grGC8YLJgr+CzQ==?=", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD"},
      {"B, ISO-2022-JP", "=?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=", "\x1B$B$3$s$K$A$O\x1B(B"},
      {"unknown charset", "=?x-no-such-charset?Q?abc?=", "abc"},
      {"empty charset", "=??Q?abc?=", "abc"},
      {"charsets are not honoured, the bytes are kept", "=?utf-8?Q?=C3=A9?= =?iso-8859-1?Q?=E9?=",
       "\xC3\xA9 \xE9"},
      {"lower-case b", "=?UTF-8?b?SGk=?=", "Hi"},
      {"lower-case q", "=?utf-8?q?a_b?=", "a b"},
      {"lower-case escape", "=?a?Q?=e9=C3?=", "\xE9\xC3"},
  };
  for (const DecodeCase& c : cases) ExpectDecodes(c);
}

TEST(EncodedWords, KeepsTheTextAroundAndBetweenWords) {
  // Text between words, including blanks and folded line breaks, is copied as it is. Once an
  // opening "=?" cannot be closed as a word, the rest of the input is copied unchanged, even if a
  // valid word follows.
  const DecodeCase cases[] = {
      {"blank between adjacent words stays", "=?a?Q?x?= =?a?Q?y?=", "x y"},
      {"folded line between words stays", "=?a?Q?x?=\r\n =?a?Q?y?=", "x\r\n y"},
      {"words without anything between", "=?a?Q?x?==?a?B?eQ==?=", "xy"},
      {"text before and after", "Subject: =?a?B?SGk=?= there", "Subject: Hi there"},
      {"a word at the very end", "Fw: =?a?Q?end?=", "Fw: end"},
      {"an incomplete opening ends the search", "=?a?Q?x?= and =?broken", "x and =?broken"},
      {"an opening that runs into the next word", "=?a?Q?x?= =?b =?a?Q?y?=", "x =?b =?a?Q?y?="},
      {"the text ends at its first zero byte", std::string_view("=?a?Q?x?=\0=?a?Q?y?=", 19), "x"},
  };
  for (const DecodeCase& c : cases) ExpectDecodes(c);
}

TEST(EncodedWords, TextWithoutAWordThatDecodesIsLeftToTheCaller) {
  const std::string longest = WordOfLength(kMaxEncodedWordLength);
  const std::string tooLong = WordOfLength(kMaxEncodedWordLength + 1);
  const DecodeCase cases[] = {
      {"no encoded word", "Hello", std::nullopt},
      {"empty", "", std::nullopt},
      {"a zero byte first", std::string_view("\0=?a?Q?x?=", 10), std::nullopt},
      {"only word longer than 256", tooLong, std::nullopt},
      {"a failing first word", "=?x?Q?a=.b?=", std::nullopt},
      {"a failing word after a word that gave nothing", "=?a?B?!!?==?x?Q?a=?=", std::nullopt},
      {"an encoding other than B or Q", "=?x?X?abc?=", std::nullopt},
      {"a Q payload ending in an equals sign", "=?x?Q?abc=?=", std::nullopt},
      {"no closing", "=?utf-8?Q?abc", std::nullopt},
      {"no encoding letter", "=?utf-8?abc?=", std::nullopt},
      {"no payload", "=?a?Q?" "?=", std::nullopt},
      {"a broken opening takes the next word with it", "=?utf-8?Q?abc and =?a?Q?b?=", std::nullopt},
  };
  for (const DecodeCase& c : cases) ExpectDecodes(c);
  // Subtracting 15 removes the 13-character opening and the 2-character closing, which leaves
  // exactly the run of 'a' that the word decodes to.
  ExpectDecodes({"a word of exactly 256", longest, std::string(longest.size() - 15, 'a')});
}

TEST(EncodedWords, MalformedWordsAfterOtherTextStayAsTheyAre) {
  const std::string tooLong = WordOfLength(kMaxEncodedWordLength + 1);
  const std::string tooLongAfterWord = "=?a?Q?x?= " + tooLong;
  const std::string tooLongKept = "x " + tooLong;
  // After earlier text, a word that fails (a bad escape, an unknown encoding or too great a
  // length) is copied unchanged and decoding goes on past it.
  const DecodeCase cases[] = {
      {"text before a failing word", "abc =?x?Q?a=.b?= def", "abc =?x?Q?a=.b?= def"},
      {"a failing word after a good one", "=?a?Q?ok?= =?x?Q?bad=?= =?a?Q?ok?=", "ok =?x?Q?bad=?= ok"},
      {"an unknown encoding after text", "Re: =?x?X?abc?=", "Re: =?x?X?abc?="},
      {"a word longer than 256 after a good one", tooLongAfterWord, tooLongKept},
  };
  for (const DecodeCase& c : cases) ExpectDecodes(c);
}

TEST(EncodedWords, QSoftLineBreaksLineEndsAndZeroBytes) {
  // Inside Q payloads, "=\r\n" is a soft line break that disappears and bare CR or LF bytes are
  // dropped, but "=" followed by a lone LF fails the word. An escape reads only the leading hex
  // digits it finds, so "=4G" gives byte 4.
  const DecodeCase cases[] = {
      {"soft line break", "=?a?Q?ab=\r\ncd?=", "abcd"},
      {"bare line ends dropped", "=?a?Q?ab\r\nc\rd\ne?=", "abcde"},
      {"equals before a bare line feed fails", "x =?a?Q?ab=\ncd?=", "x =?a?Q?ab=\ncd?="},
      // Z passes the test for an escape; "ZZ" has no hexadecimal prefix, so the byte is 0.
      {"=ZZ is a zero byte that ends the text", "=?x?Q?=ZZ?=", ""},
      {"=4G is the byte 4", "=?x?Q?=4G?=", "\x04"},
      {"an escape cut by the end of the payload", "=?x?Q?x=4?=", "x\x04"},
  };
  for (const DecodeCase& c : cases) ExpectDecodes(c);
}

TEST(EncodedWords, BPayloadsSkipForeignBytes) {
  // B payloads skip any byte outside the alphabet, including blanks, bytes above 0x7F and extra
  // padding. Four invalid characters give no bytes, which leaves the two blanks around the word in
  // "x  y".
  const DecodeCase cases[] = {
      {"white space inside", "=?a?B?SGVs bG8?=", "Hello"},
      {"bytes above 0x7F inside", "=?a?B?SGVs\xC3\xA9" "bG8?=", "Hello"},
      {"extra padding", "=?a?B?SGk====?=", "Hi"},
      {"a lone last character gives nothing", "=?a?B?SGVsb?=", "Hel"},
      {"nothing of the alphabet", "x =?a?B?!!!!?= y", "x  y"},
  };
  for (const DecodeCase& c : cases) ExpectDecodes(c);
}

// The caller converts the whole result with one code page; the bytes of a
// word in that code page come out as its text.
TEST(EncodedWords, CallerConvertsTheBytesWithOneCodePage) {
  struct Case {
    const char* name;
    UINT codePage;
    std::string_view input;
    std::u16string_view text;
  };
  const Case cases[] = {
      {"Shift_JIS", 932, "=?Shift_JIS?B?grGC8YLJgr+CzQ==?=", u"\u3053\u3093\u306B\u3061\u306F"},
      {"ISO-2022-JP", 50220, "=?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=", u"\u3053\u3093\u306B\u3061\u306F"},
      {"windows-1252", 1252, "=?windows-1252?Q?=80_5?=", u"\u20AC 5"},
      {"ISO-8859-1", 28591, "=?iso-8859-1?Q?Caf=E9?=", u"Caf\u00E9"},
      {"UTF-8", 65001, "=?UTF-8?B?R3LDvMOfZQ==?=", u"Gr\u00FC\u00DFe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> decoded = DecodeEncodedWords(c.input);
    ASSERT_TRUE(decoded);
    std::u16string text;
    // The test requires DecodeCodePage to return 0 for these inputs. The expected text shows the
    // raw bytes were carried through to the conversion unchanged.
    ASSERT_EQ(DecodeCodePage(c.codePage, *decoded, &text), 0u);
    EXPECT_EQ(text, c.text);
  }
}

TEST(EncodedWordPayload, NeedsCharsetLetterAndPayload) {
  struct Case {
    const char* name;
    std::string_view word;
    std::optional<std::string_view> expected;
  };
  // The word is given without "=?" and "?=" and is split at its first two question marks, so a
  // later "?" belongs to the payload. A payload with no byte fails.
  const Case cases[] = {
      {"B", "utf-8?B?SGk=", "Hi"},
      {"Q", "utf-8?Q?a_b", "a b"},
      {"empty charset", "?q?x", "x"},
      {"question mark inside the payload", "a?Q?x?y", "x?y"},
      {"no payload byte", "a?Q?", std::nullopt},
      {"no second question mark", "a?Qxyz", std::nullopt},
      {"no question mark at all", "abcdef", std::nullopt},
      {"other letter", "a?X?abc", std::nullopt},
      {"failing Q payload", "a?Q?x=", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting with "kept:" shows that output is appended to, and that a failure leaves it as it
    // was, with no partial bytes.
    std::string output = "kept:";
    EXPECT_EQ(DecodeWordPayload(c.word, &output), c.expected.has_value());
    EXPECT_EQ(output, "kept:" + std::string(c.expected.value_or("")));
  }
  EXPECT_FALSE(DecodeWordPayload("a?B?SGk=", nullptr));
}

TEST(PayloadDecoding, Base64EmitsWholeBytesOfWhatItGathered) {
  struct Case {
    std::string_view text;
    std::string_view bytes;
  };
  // Input never makes Base64Decode fail. It skips "=" wherever it appears and emits only the whole
  // bytes it has gathered: one character gives nothing, two give one byte, three give two.
  const Case cases[] = {
      {"", ""},
      {"S", ""},
      {"SG", "H"},
      {"SGk", "Hi"},
      {"SGk=", "Hi"},
      {"SGVsbG8h", "Hello!"},
      {"S=G=V=s", "Hel"},
      {"////", "\xFF\xFF\xFF"},
      {"++++", "\xFB\xEF\xBE"},
      {"AAAA", std::string_view("\0\0\0", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    std::string output;
    EXPECT_TRUE(Base64Decode(c.text, &output));
    EXPECT_EQ(output, c.bytes);
  }
  EXPECT_FALSE(Base64Decode("SGk=", nullptr));
}

TEST(PayloadDecoding, QuotedPrintableEscapesAndFailures) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> bytes;
  };
  // The table shows "=A" giving 0x0A and "=0x" giving one zero byte. A lone "=", a trailing "=", a
  // non-hex character after "=", and "=" followed by a line end other than CR LF all fail.
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a_b_", "a b "},
      {"=41=4a=4A", "AJJ"},
      {"=FF", "\xFF"},
      {"=0x", std::string_view("\0", 1)},
      {"=A", "\x0A"},
      {"soft=\r\nbreak", "softbreak"},
      {"line\r\nend", "lineend"},
      {"=", std::nullopt},
      {"x=", std::nullopt},
      {"=.x", std::nullopt},
      {"= x", std::nullopt},
      {"=\r", std::nullopt},
      {"=\rx", std::nullopt},
      {"=\n\r", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    std::string output = ">";
    EXPECT_EQ(QuotedPrintableDecode(c.text, &output), c.bytes.has_value());
    EXPECT_EQ(output, ">" + std::string(c.bytes.value_or("")));
  }
  EXPECT_FALSE(QuotedPrintableDecode("x", nullptr));
}

}  // namespace
}  // namespace norva::imap
