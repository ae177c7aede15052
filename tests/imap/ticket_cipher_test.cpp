// The ticket cipher: known answers, round trips, the reading of ticket text
// and keys that disable it.
#include "ticket_cipher.h"

#include <norva/codepage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace norva::imap {
namespace {

constexpr std::u16string_view kKey = u"0123456789abcdef";

// ISO-8859-1 as the system code page maps every byte to one character and
// back, so deciphered bytes can be compared exactly.
class TicketCipherTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSystemAnsiCodePageForTesting(28591); }
  void TearDown() override { SetSystemAnsiCodePageForTesting(0); }

  static std::u16string Encipher(const TicketCipher& cipher, std::u16string_view text) {
    std::u16string ticket;
    EXPECT_EQ(cipher.Encipher(text, &ticket), S_OK);
    return ticket;
  }
  static std::u16string Decipher(const TicketCipher& cipher, std::u16string_view ticket) {
    std::u16string plaintext;
    EXPECT_EQ(cipher.Decipher(ticket, &plaintext), S_OK);
    return plaintext;
  }

  TicketCipher cipher_{kKey};
};

// Expected texts come from an independent TEA implementation that gives the
// published answer 41ea3a0a 94baa940 for a zero key and a zero block.
TEST_F(TicketCipherTest, EnciphersToKnownText) {
  struct Case {
    std::u16string_view plaintext;
    std::u16string_view ticket;
  };
  const Case cases[] = {
      // One byte, filled up with zeros to a block.
      {u"A", u"3467c1e9afe8375d"},
      // Two whole blocks: no extra block; the second is chained to the first.
      {u"Hello, ticket!!!", u"fc97baa0882e79104a06263ede7a981f"},
      // A whole ticket plaintext: 74 characters, 10 blocks.
      {u"{NorvaTkt}{01234567-89AB-CDEF-0123-456789ABCDEF}{2024-02-29-23-59-58-0123}",
       u"49e76369cf8bf5b1c2d4c04091ddb6fd9420a9e191b779ed8bed0d38bbdd9d630b0fd5c8251ae8e1cc7fc2645a6e7d9b4b0ca9736fe2a9"
       u"8a9cbb9511ddfb8ca6521dbc338c8e16b2b7ebf8a91cb2cb49"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plaintext.begin(), c.plaintext.end()));
    EXPECT_EQ(Encipher(cipher_, c.plaintext), c.ticket);
    EXPECT_EQ(Decipher(cipher_, c.ticket), c.plaintext);
  }
}

TEST_F(TicketCipherTest, RoundTripsEveryLengthAndByte) {
  std::u16string text;
  for (char16_t c = 1; c < 256; ++c) {
    text.push_back(c);
    const std::u16string ticket = Encipher(cipher_, text);
    ASSERT_EQ(ticket.size(), (text.size() + 7) / 8 * 16);
    ASSERT_TRUE(std::all_of(ticket.begin(), ticket.end(),
                            [](char16_t d) { return (d >= u'0' && d <= u'9') || (d >= u'a' && d <= u'f'); }));
    ASSERT_EQ(Decipher(cipher_, ticket), text);
  }
}

TEST_F(TicketCipherTest, SameTextSameTicketAndChangesSpreadForward) {
  const std::u16string a = Encipher(cipher_, u"block-01block-02block-03");
  EXPECT_EQ(Encipher(cipher_, u"block-01block-02block-03"), a);
  // Changing the second block changes its own and every later cipher block,
  // but not the first.
  const std::u16string b = Encipher(cipher_, u"block-01block-0Xblock-03");
  EXPECT_EQ(a.substr(0, 16), b.substr(0, 16));
  EXPECT_NE(a.substr(16, 16), b.substr(16, 16));
  EXPECT_NE(a.substr(32, 16), b.substr(32, 16));
}

TEST_F(TicketCipherTest, ReadsTicketTextTheWayTheCLibraryReadsNumbers) {
  struct Case {
    const char* name;
    std::u16string_view written;
    std::u16string_view same;  // a plain spelling of the same words
  };
  const Case cases[] = {
      {"upper-case digits", u"3467C1E9AFE8375D", u"3467c1e9afe8375d"},
      {"leading white space", u"  67c1e9\tafe837", u"0067c1e900afe837"},
      {"plus sign", u"+467c1e9+fe8375d", u"0467c1e90fe8375d"},
      {"minus sign wraps around", u"-0000001-0000002", u"fffffffffffffffe"},
      {"0x prefix", u"0x67c1e90Xfe8375", u"0067c1e900fe8375"},
      {"0x without digits reads 0", u"0x......0xafe837", u"0000000000afe837"},
      {"reading stops at a foreign character", u"3467zzzzafe8375g", u"000034670afe8375"},
      {"a short last group uses what is there", u"3467c1e9afe", u"3467c1e900000afe"},
      {"a group past the end is 0", u"3467c1", u"003467c100000000"},
      {"an odd last character is not read", u"3467c1e9afe8375d0", u"3467c1e9afe8375d"},
      {"the text ends at a NUL", std::u16string_view(u"3467c1e9afe8\0" u"375d", 17), u"3467c1e90000afe8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string expected = Decipher(cipher_, c.same);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Decipher(cipher_, c.written), expected);
  }
}

TEST_F(TicketCipherTest, TicketsTooShortDecipherToNothing) {
  for (std::u16string_view ticket : {u"", u"3"}) EXPECT_EQ(Decipher(cipher_, ticket), u"");
  // Two characters are one block with only part of its first word.
  EXPECT_EQ(Decipher(cipher_, u"34"), Decipher(cipher_, u"0000003400000000"));
}

TEST_F(TicketCipherTest, PlaintextEndsAtItsFirstZeroByte) {
  const std::u16string ticket = Encipher(cipher_, std::u16string_view(u"ab\0cdefghijk", 12));
  EXPECT_EQ(Decipher(cipher_, ticket), u"ab");
  EXPECT_EQ(Decipher(cipher_, Encipher(cipher_, std::u16string_view(u"\0abc", 4))), u"");
}

TEST_F(TicketCipherTest, EmptyTextGivesEmptyTicket) { EXPECT_EQ(Encipher(cipher_, u""), u""); }

TEST_F(TicketCipherTest, OtherKeyDeciphersToSomethingElse) {
  const std::u16string ticket = Encipher(cipher_, u"{NorvaTkt}{01234567-89AB-CDEF-0123-456789ABCDEF}");
  const TicketCipher other(u"0123456789abcdeg");
  EXPECT_NE(Decipher(other, ticket), u"{NorvaTkt}{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

TEST_F(TicketCipherTest, KeysThatAreNotSixteenAsciiCharactersDisableTheCipher) {
  const std::u16string ticket = Encipher(cipher_, u"some plaintext");
  const std::u16string_view keys[] = {
      u"",
      u"0123456789abcde",
      u"0123456789abcdef0",
      u"0123456789abcd\u00e9f",
      std::u16string_view(u"0123456789abcd\0f", 16),
  };
  for (std::u16string_view key : keys) {
    SCOPED_TRACE(key.size());
    const TicketCipher disabled(key);
    EXPECT_FALSE(disabled.Enabled());
    EXPECT_EQ(Encipher(disabled, u"some plaintext"), u"");
    EXPECT_EQ(Decipher(disabled, ticket), u"");
  }
  EXPECT_TRUE(cipher_.Enabled());
}

TEST_F(TicketCipherTest, NullOutputsAreRefused) {
  EXPECT_EQ(cipher_.Encipher(u"text", nullptr), E_POINTER);
  EXPECT_EQ(cipher_.Decipher(u"3467c1e9afe8375d", nullptr), E_POINTER);
}

// Under UTF-8 as the system code page, text outside ASCII takes more bytes
// and still comes back whole.
TEST(TicketCipherCodePage, EnciphersTheSystemCodePageBytes) {
  SetSystemAnsiCodePageForTesting(65001);
  const TicketCipher cipher(kKey);
  std::u16string ticket;
  ASSERT_EQ(cipher.Encipher(u"Gr\u00fc\u00dfe, \u65e5\u672c", &ticket), S_OK);
  EXPECT_EQ(ticket.size(), 32u);  // 15 bytes
  std::u16string plaintext;
  ASSERT_EQ(cipher.Decipher(ticket, &plaintext), S_OK);
  EXPECT_EQ(plaintext, u"Gr\u00fc\u00dfe, \u65e5\u672c");
  SetSystemAnsiCodePageForTesting(0);
}

}  // namespace
}  // namespace norva::imap
