// Conversions between 8-bit text and BSTRs.
#include <norva/hosting/text.h>

#include <norva/codepage.h>

#include <gtest/gtest.h>

namespace {

using norva::hosting::AnsiToBstr;
using norva::hosting::MultiByteToBstr;
using norva::hosting::WideToByteString;

// Sets the system code page for one test and restores the default after it.
class SystemCodePage {
 public:
  explicit SystemCodePage(UINT codePage) { norva::SetSystemAnsiCodePageForTesting(codePage); }
  // The destructor sets CP_UTF8 back, so it is restored even when a failed ASSERT ends the test
  // early.
  ~SystemCodePage() { norva::SetSystemAnsiCodePageForTesting(CP_UTF8); }
};

TEST(TextConversion, ShiftJisGivesUtf16UnitsNotBytes) {
  SystemCodePage japanese(932);
  const char text[] = "\x93\xFA\x96\x7B\x8C\xEA";  // three characters in six bytes
  BSTR out = nullptr;
  ASSERT_EQ(AnsiToBstr(text, &out), S_OK);
  norva::Bstr owned = norva::Bstr::Attach(out);
  // Length counts UTF-16 units: three here, not the six input bytes.
  EXPECT_EQ(owned.Length(), 3u);
  EXPECT_EQ(owned.View(), u"\u65E5\u672C\u8A9E");

  BSTR bytes = nullptr;
  // CP_ACP resolves to the system code page set above, and the result is a byte BSTR whose byte
  // length of 6 matches the original bytes.
  ASSERT_EQ(WideToByteString(CP_ACP, owned.Get(), static_cast<int>(owned.Length()), &bytes), S_OK);
  norva::Bstr ownedBytes = norva::Bstr::Attach(bytes);
  EXPECT_EQ(SysStringByteLen(bytes), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 6), std::string(text, 6));
}

TEST(TextConversion, CodePage1252RoundTripsEveryByte) {
  std::string all;
  // Bytes 1 to 255; byte 0 is left out, so byte b sits at index b-1.
  for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
  BSTR wide = nullptr;
  ASSERT_EQ(MultiByteToBstr(1252, all.data(), static_cast<int>(all.size()), &wide), S_OK);
  norva::Bstr ownedWide = norva::Bstr::Attach(wide);
  // Byte 0x81 comes out as U+0081 unchanged, which lets every byte survive the round trip back to
  // 1252.
  EXPECT_EQ(ownedWide.View()[0x80 - 1], u'\u20AC');
  EXPECT_EQ(ownedWide.View()[0x81 - 1], u'\u0081');
  BSTR back = nullptr;
  ASSERT_EQ(WideToByteString(1252, wide, static_cast<int>(ownedWide.Length()), &back), S_OK);
  norva::Bstr ownedBack = norva::Bstr::Attach(back);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), SysStringByteLen(back)), all);
}

TEST(TextConversion, EdgeCasesAndOutParameters) {
  BSTR out = nullptr;
  // A null input is not an error: it succeeds with a null BSTR. An empty string is refused, and
  // out stays null.
  EXPECT_EQ(AnsiToBstr(nullptr, &out), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(AnsiToBstr("", &out), E_INVALIDARG) << "an empty text cannot be converted";
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(MultiByteToBstr(CP_ACP, nullptr, 3, &out), E_POINTER);
  EXPECT_EQ(MultiByteToBstr(CP_ACP, "abc", 3, nullptr), E_POINTER);
  EXPECT_EQ(MultiByteToBstr(12345, "abc", 3, &out), E_INVALIDARG) << "an unknown code page";
  norva::Bstr held{std::u16string_view(u"x")};
  BSTR occupied = held.Get();
  EXPECT_EQ(MultiByteToBstr(CP_ACP, "abc", 3, &occupied), E_INVALIDARG);
  // A null wide input succeeds with a null result even with a nonzero length, but a zero length
  // with real text is refused.
  EXPECT_EQ(WideToByteString(CP_ACP, nullptr, 3, &out), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(WideToByteString(CP_ACP, u"abc", 0, &out), E_INVALIDARG);
}

// CP_THREAD_ACP follows the thread's code page (932) and CP_ACP follows the system one (1252), so
// the same two bytes decode to different text.
TEST(TextConversion, ThreadCodePageIsSeparateFromTheSystemOne) {
  SystemCodePage western(1252);
  norva::SetThreadAnsiCodePage(932);
  BSTR out = nullptr;
  ASSERT_EQ(MultiByteToBstr(CP_THREAD_ACP, "\x82\xA0", 2, &out), S_OK);
  norva::Bstr owned = norva::Bstr::Attach(out);
  EXPECT_EQ(owned.View(), u"\u3042");
  BSTR system = nullptr;
  ASSERT_EQ(MultiByteToBstr(CP_ACP, "\x82\xA0", 2, &system), S_OK);
  norva::Bstr ownedSystem = norva::Bstr::Attach(system);
  EXPECT_EQ(ownedSystem.View(), u"\u201A\u00A0");
  norva::SetThreadAnsiCodePage(0);
}

}  // namespace
