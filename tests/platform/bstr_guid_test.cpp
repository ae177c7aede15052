// BSTR allocation and GUID text forms.
#include <norva/bstr.h>
#include <norva/guid.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

TEST(Bstr, KeepsLengthPrefixAndTerminator) {
  // The explicit length keeps the embedded nul. The four bytes before the returned pointer hold
  // the byte count, 5 units × 2 = 10, and a nul unit follows the data.
  BSTR b = SysAllocStringLen(u"ab\0cd", 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 5u);
  EXPECT_EQ(SysStringByteLen(b), 10u);
  std::uint32_t prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 10u) << "the prefix holds the byte count";
  EXPECT_EQ(b[5], u'\0');
  EXPECT_EQ(std::u16string_view(b, 5), std::u16string_view(u"ab\0cd", 5));
  SysFreeString(b);
}

TEST(Bstr, ByteLengthStringsMayHaveOddLengths) {
  // A byte length of 3 gives SysStringLen 1, the byte count halved and rounded down. The memcmp
  // covers the three bytes plus the two zero bytes after them.
  BSTR b = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  EXPECT_EQ(SysStringLen(b), 1u);
  EXPECT_EQ(std::memcmp(b, "abc\0\0", 5), 0) << "terminated after the odd byte";
  SysFreeString(b);
  // A null source still allocates the four bytes asked for.
  BSTR empty = SysAllocStringByteLen(nullptr, 4);
  EXPECT_EQ(SysStringByteLen(empty), 4u);
  SysFreeString(empty);
}

TEST(Bstr, NullIsTheEmptyString) {
  // A null BSTR acts as the empty string: its length is 0, SysAllocString(nullptr) returns null,
  // and freeing null is accepted.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
  BSTR b = SysAllocString(u"");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 0u);
  SysFreeString(b);
}

TEST(Bstr, Utf8RoundTripAndRepairs) {
  const std::u16string text = u"a\u00E9\u65E5\U0001F600";
  EXPECT_EQ(norva::Utf16ToUtf8(text), "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80");
  EXPECT_EQ(norva::Utf8ToUtf16(norva::Utf16ToUtf8(text)), text);
  EXPECT_EQ(norva::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD") << "overlong forms are refused, byte by byte";
  EXPECT_EQ(norva::Utf8ToUtf16("a\xE6\x97"), u"a\uFFFD") << "a truncated sequence";
  EXPECT_EQ(norva::Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD") << "a lone surrogate";
}

TEST(Guid, FormatsAndParsesRegistryText) {
  const GUID g{0x214A7F4B, 0xFAC0, 0x44CB, {0xB8, 0x37, 0x81, 0x9C, 0x26, 0x02, 0xF8, 0xB1}};
  EXPECT_EQ(norva::FormatGuid(g), u"{214A7F4B-FAC0-44CB-B837-819C2602F8B1}");
  EXPECT_EQ(norva::ParseGuid(u"{214a7f4b-fac0-44cb-b837-819c2602f8b1}"), g);
  OLECHAR buffer[39];
  // 39 units hold the 38 text characters plus the nul, so a size of 38 makes the call return 0.
  EXPECT_EQ(StringFromGUID2(g, buffer, 39), 39);
  EXPECT_EQ(std::u16string(buffer), u"{214A7F4B-FAC0-44CB-B837-819C2602F8B1}");
  EXPECT_EQ(StringFromGUID2(g, buffer, 38), 0);
  CLSID parsed{};
  EXPECT_EQ(CLSIDFromString(u"{214A7F4B-FAC0-44CB-B837-819C2602F8B1}", &parsed), S_OK);
  EXPECT_EQ(parsed, g);
  // Refused in turn: missing braces, a short last group, a wrong separator, a non-hex digit and
  // empty text.
  for (const char16_t* bad : {u"214A7F4B-FAC0-44CB-B837-819C2602F8B1", u"{214A7F4B-FAC0-44CB-B837-819C2602F8B}",
                              u"{214A7F4B+FAC0-44CB-B837-819C2602F8B1}", u"{214A7F4B-FAC0-44CB-B837-819C2602F8BG}",
                              u""}) {
    EXPECT_FALSE(norva::ParseGuid(std::u16string_view(bad)).has_value()) << norva::Utf16ToUtf8(bad);
  }
  EXPECT_EQ(CLSIDFromString(u"nonsense", &parsed), CO_E_CLASSSTRING);
}

TEST(Guid, NewGuidsAreRandomVersionFour) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 100; ++i) {
    GUID g{};
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    // The top four bits of Data3 must carry version 4, and the top two bits of Data4[0] must be
    // 10. Getting 100 distinct texts in the set shows no repeats.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    seen.insert(norva::FormatGuid(g));
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
