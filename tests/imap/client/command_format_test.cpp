/*
 * Unit tests, with no server, of how command lines are written and how a CAPABILITY line is read.
 * They cover formatting into a fixed-size buffer, quoting of folder names and LOGIN arguments, and
 * conversion of UTF-16 names to the thread's ANSI code page. They also check which capability bits
 * and mechanism names are kept from the server's words.
 */
#include "capabilities.h"
#include "command_format.h"

#include <norva/codepage.h>

#include <gtest/gtest.h>

namespace norva::imap {
namespace {

TEST(FormatCommand, AcceptsAResultThatFillsTheBufferExactlyAndRefusesALongerOne) {
  char buffer[16];
  // Fifteen characters plus the terminating NUL exactly fill the 16 bytes. One more character
  // leaves no room for the NUL, so the call returns the same code the other tests use for a result
  // that does not fit.
  EXPECT_EQ(FormatCommand(buffer, sizeof buffer, "SGG %s\r\n", "NOOP12345"), S_OK);  // 15 characters
  EXPECT_STREQ(buffer, "SGG NOOP12345\r\n");
  EXPECT_EQ(FormatCommand(buffer, sizeof buffer, "SGG %s\r\n", "NOOP123456"), MakeHr(0x8007007A));
  // A buffer size of 0x80000000 is refused as an invalid argument before anything is formatted.
  EXPECT_EQ(FormatCommand(buffer, std::size_t{0x80000000}, "x"), E_INVALIDARG);
}

TEST(FormatCommand, ASelectOfMoreThan112BytesDoesNotFitItsBuffer) {
  char buffer[128];
  // The fixed parts `SGG SELECT "` and `"\r\n` take 15 bytes. So 112 name bytes, plus 15, plus the
  // NUL make exactly 128, and 113 name bytes overflow.
  EXPECT_EQ(FormatCommand(buffer, sizeof buffer, "SGG SELECT \"%s\"\r\n", std::string(112, 'f').c_str()), S_OK);
  EXPECT_EQ(FormatCommand(buffer, sizeof buffer, "SGG SELECT \"%s\"\r\n", std::string(113, 'f').c_str()),
            MakeHr(0x8007007A));
}

TEST(CommandQuoting, QuotedStringsEscapeBackslashesAndQuotes) {
  EXPECT_EQ(QuotedStringContent("Sent Items"), "Sent Items");
  EXPECT_EQ(QuotedStringContent("say \"hi\""), "say \\\"hi\\\"");
  EXPECT_EQ(QuotedStringContent("a\\b"), "a\\\\b");
  EXPECT_EQ(QuotedStringContent(""), "");
}

TEST(CommandQuoting, LoginArgumentsAreAtomsWhenTheyCanBe) {
  struct Case {
    std::string text;
    std::string argument;
  };
  // Characters allowed in an atom go out bare. A space, quote, backslash, parenthesis, brace,
  // star, percent, control byte or empty text forces the quoted form, with quotes and backslashes
  // escaped inside it.
  const Case cases[] = {
      {"alice", "alice"},
      {"alice@example.org", "alice@example.org"},
      {"p4ss!#$&'+,-./:;<=>?@[]^_`|~", "p4ss!#$&'+,-./:;<=>?@[]^_`|~"},
      {"two words", "\"two words\""},
      {"say\"hi", "\"say\\\"hi\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"(paren)", "\"(paren)\""},
      {"{brace}", "\"{brace}\""},
      {"star*", "\"star*\""},
      {"100%", "\"100%\""},
      {std::string("tab\there"), "\"tab\there\""},
      {std::string("del\x7f"), "\"del\x7f\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(LoginArgument(c.text), c.argument) << c.text;
}

TEST(CommandQuoting, NamesThatWouldEndOrCutTheCommandLineAreRefused) {
  std::string bytes;
  EXPECT_EQ(CommandArgument(u"Sent Items", &bytes), S_OK);
  EXPECT_EQ(bytes, "Sent Items");
  // A CR, LF or NUL inside a name could end the command line early, so each is refused. The
  // explicit length 5 keeps the embedded NUL in the string.
  for (std::u16string name : {std::u16string(u"a\rb"), std::u16string(u"a\nb"), std::u16string(u"x\r\n"),
                              std::u16string(u"nul\0x", 5)}) {
    EXPECT_EQ(CommandArgument(name, &bytes), E_INVALIDARG);
  }
}

TEST(CommandQuoting, NamesReachTheServerInTheThreadsAnsiCodePage) {
  // Under code page 1252, U+00FC becomes the single byte 0xFC. The code page is reset afterwards
  // so later tests on this thread use the process default.
  SetThreadAnsiCodePage(1252);
  std::string bytes;
  EXPECT_EQ(CommandArgument(u"Entw\u00fcrfe", &bytes), S_OK);
  EXPECT_EQ(bytes, "Entw\xfc" "rfe");
  SetThreadAnsiCodePage(CP_ACP);
}

TEST(Capabilities, ReadsKnownCapabilitiesAndMechanismsInTheServersOrder) {
  // AUTH= and AUTH- prefixes are both accepted in any case, and the mechanism keeps the server's
  // spelling. An empty AUTH= and AUTHX=NO add nothing. Of the other words only IMAP4rev1 and idle
  // set bits, so capability names also match without regard to case.
  ServerCapabilities read = ParseCapabilities(
      "* CAPABILITY IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE idle LITERAL+ AUTH=PLAIN auth-login AUTH= "
      "Auth=CRAM-MD5 AUTHX=NO");
  EXPECT_EQ(read.bits, kCapabilityImap4rev1 | kCapabilityIdle);
  EXPECT_EQ(read.mechanisms, (std::vector<std::string>{"PLAIN", "login", "CRAM-MD5"}));

  read = ParseCapabilities("* CAPABILITY imap4 IMAP4REV1");
  EXPECT_EQ(read.bits, kCapabilityImap4 | kCapabilityImap4rev1);
  EXPECT_TRUE(read.mechanisms.empty());

  // An empty line, or a CAPABILITY line with no words, yields no bits.
  EXPECT_EQ(ParseCapabilities("").bits, 0u);
  EXPECT_EQ(ParseCapabilities("* CAPABILITY").bits, 0u);
}

TEST(Capabilities, KeepsAtMost32Mechanisms) {
  std::string line = "* CAPABILITY";
  // 40 mechanisms are offered and the first 32 are kept in order, so the last one kept is M31 and
  // M32 to M39 are dropped.
  for (int i = 0; i < 40; ++i) line += " AUTH=M" + std::to_string(i);
  ServerCapabilities read = ParseCapabilities(line);
  ASSERT_EQ(read.mechanisms.size(), 32u);
  EXPECT_EQ(read.mechanisms.back(), "M31");
}

}  // namespace
}  // namespace norva::imap
