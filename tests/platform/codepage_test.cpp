/*
 * Exercises MultiByteToWideChar and WideCharToMultiByte across single-byte, double-byte, stateful
 * and UTF-8 code pages, along with the norva helpers for selecting code pages and converting whole
 * strings. Decode and Encode follow the two-call protocol: first a size query with a null buffer,
 * then a conversion into exactly that size. Failures return 0 and leave the reason in the
 * per-thread last error, so each error check clears that error first. The fixture undoes the
 * system and thread code page settings, which outlive the test that made them.
 */
#include <norva/codepage.h>
#include <norva/last_error.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Decodes through the two-call protocol: ask for the size, then convert.
std::u16string Decode(UINT codePage, const std::string& bytes, DWORD flags = 0) {
  int needed = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  // Zero means the size query failed, and the returned "<failed>" text then differs from the
  // expected result.
  if (needed == 0) return u"<failed>";
  std::u16string text(static_cast<std::size_t>(needed), u'\0');
  int written = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), text.data(), needed);
  EXPECT_EQ(written, needed);
  return text;
}

std::string Encode(UINT codePage, const std::u16string& text, DWORD flags = 0, const char* defaultChar = nullptr,
                   BOOL* usedDefault = nullptr) {
  auto count = static_cast<int>(text.size());
  // defaultChar and usedDefault go to both calls, so after the second call usedDefault reports the
  // conversion itself.
  int needed = WideCharToMultiByte(codePage, flags, text.data(), count, nullptr, 0, defaultChar, usedDefault);
  if (needed == 0) return "<failed>";
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  int written = WideCharToMultiByte(codePage, flags, text.data(), count, bytes.data(), needed, defaultChar, usedDefault);
  EXPECT_EQ(written, needed);
  return bytes;
}

// Restores the process and thread code pages other tests rely on.
class CodepageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Clears the testing override and makes this thread follow the system code page again.
    norva::SetSystemAnsiCodePageForTesting(0);
    norva::SetThreadAnsiCodePage(CP_ACP);
  }
};

struct Sample {
  UINT codePage;
  std::string bytes;
  std::u16string text;
};

TEST_F(CodepageTest, SamplesDecodeAndEncodeBothWays) {
  const Sample samples[] = {
      {932, "\x93\xFA\x96\x7B\x8C\xEA", u"日本語"},
      {932, "abc\xB1\xB2", u"abc\uFF71\uFF72"},  // half-width katakana are single bytes
      {936, "\xD6\xD0\xCE\xC4", u"中文"},
      {949, "\xC7\xD1\xB1\xB9\xBE\xEE", u"한국어"},
      {950, "\xA4\xA4\xA4\xE5", u"中文"},
      {1250, "\x8A\xE8", u"Šč"},
      {1251, "\xCF\xF0\xE8", u"При"},
      {1252, "\x80\x9F\xE9", u"€Ÿé"},
      {20127, "plain", u"plain"},
      {28591, "\xE9\x80", u"é\u0080"},
      {50220, "\x1B$B\x46\x7C\x4B\x5C\x1B(B", u"日本"},
      {51932, "\xC6\xFC\xCB\xDC", u"日本"},
      {54936, "\x81\x30\x81\x30", u"\u0080"},
      {CP_UTF8, "\xE6\x97\xA5\xF0\x9F\x98\x80", u"日\U0001F600"},
  };
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.codePage);
    EXPECT_EQ(Decode(sample.codePage, sample.bytes), sample.text);
    // Preset to TRUE so the check proves the encoder clears it when every character maps.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(Encode(sample.codePage, sample.text, 0, nullptr, &usedDefault), sample.bytes);
    EXPECT_EQ(usedDefault, FALSE);
  }
}

TEST_F(CodepageTest, ShiftJisCountsUtf16UnitsNotBytes) {
  const char bytes[] = "\x93\xFA\x96\x7B\x8C\xEA";
  // Six bytes decode to three UTF-16 units, and the reverse size is six bytes: each side counts in
  // its own units.
  EXPECT_EQ(MultiByteToWideChar(932, 0, bytes, 6, nullptr, 0), 3);
  const char16_t text[] = u"日本語";
  EXPECT_EQ(WideCharToMultiByte(932, 0, text, 3, nullptr, 0, nullptr, nullptr), 6);
}

TEST_F(CodepageTest, EveryWindows1252ByteRoundTrips) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  std::u16string text = Decode(1252, all);
  ASSERT_EQ(text.size(), 256u);
  // The five bytes that 1252 leaves undefined decode to the code unit of the same value, which
  // lets all 256 bytes encode back unchanged.
  for (unsigned char undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(text[undefined], char16_t{undefined});
  BOOL usedDefault = TRUE;
  EXPECT_EQ(Encode(1252, text, 0, nullptr, &usedDefault), all);
  EXPECT_EQ(usedDefault, FALSE);
}

TEST_F(CodepageTest, ShiftJisDecodesTheBytesItsTableLeavesOpen) {
  const std::string bytes = "\x80\xA0\xFD\xFE\xFF";
  const std::u16string text = u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3";
  // These bytes decode even under MB_ERR_INVALID_CHARS, so each one has a mapping, and encoding
  // returns them unchanged.
  EXPECT_EQ(Decode(932, bytes, MB_ERR_INVALID_CHARS), text);
  EXPECT_EQ(Encode(932, text), bytes);
}

TEST_F(CodepageTest, NulTerminatedInputCountsTheNul) {
  // A count of -1 reads up to and includes the nul, so "abc" needs 4 units. The 5-byte "été"
  // becomes 3 characters plus the nul, 4 units. Its encoding is 5 bytes plus the nul, 6.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
  char16_t wide[8];
  std::fill(std::begin(wide), std::end(wide), u'x');
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9t\xC3\xA9", -1, wide, 8), 4);
  EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"été\0", 4));

  char bytes[8];
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"été", -1, bytes, 8, nullptr, nullptr), 6);
  EXPECT_EQ(std::string(bytes, 6), std::string("\xC3\xA9t\xC3\xA9\0", 6));
}

TEST_F(CodepageTest, SizeQueryWritesNothingAndShortBufferFails) {
  char16_t wide[4] = {u'x', u'x', u'x', u'x'};
  // An output count of 0 is a size query even when a real buffer is passed, and that buffer is
  // left untouched.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 0), 3);
  EXPECT_EQ(wide[0], u'x');

  SetLastError(0);
  // A 2-unit buffer for 3 units fails as a whole with ERROR_INSUFFICIENT_BUFFER. An exact fit of 3
  // succeeds, since an explicit input count adds no nul.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 3), 3);

  char bytes[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"日本", 2, bytes, 0, nullptr, nullptr), 4);
  EXPECT_EQ(bytes[0], 'x');
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"日本", 2, bytes, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// The result and last error of one call.
struct Outcome {
  int result;
  DWORD error;
};

Outcome DecodeOutcome(UINT codePage, DWORD flags, const char* bytes, int count, char16_t* out, int outCount) {
  SetLastError(0);
  int result = MultiByteToWideChar(codePage, flags, bytes, count, out, outCount);
  return {result, GetLastError()};
}

Outcome EncodeOutcome(UINT codePage, DWORD flags, const char16_t* text, int count, char* out, int outCount) {
  SetLastError(0);
  int result = WideCharToMultiByte(codePage, flags, text, count, out, outCount, nullptr, nullptr);
  return {result, GetLastError()};
}

TEST_F(CodepageTest, BadArgumentsFailWithTheWin32Error) {
  char16_t wide[4];
  char bytes[4];
  // Every call runs while the array is built, before the loop checks them. A zero input count is
  // an error rather than an empty result, and WC_ERR_INVALID_CHARS is accepted only with UTF-8.
  const struct {
    const char* what;
    Outcome outcome;
    DWORD error;
  } cases[] = {
      {"null input", DecodeOutcome(CP_UTF8, 0, nullptr, 3, wide, 4), ERROR_INVALID_PARAMETER},
      {"empty input", DecodeOutcome(CP_UTF8, 0, "abc", 0, wide, 4), ERROR_INVALID_PARAMETER},
      {"negative input count", DecodeOutcome(CP_UTF8, 0, "abc", -2, wide, 4), ERROR_INVALID_PARAMETER},
      {"negative output count", DecodeOutcome(CP_UTF8, 0, "abc", 3, wide, -1), ERROR_INVALID_PARAMETER},
      {"null output with a count", DecodeOutcome(CP_UTF8, 0, "abc", 3, nullptr, 4), ERROR_INVALID_PARAMETER},
      {"unknown code page", DecodeOutcome(12345, 0, "abc", 3, wide, 4), ERROR_INVALID_PARAMETER},
      {"unknown decode flag", DecodeOutcome(CP_UTF8, 0x4, "abc", 3, wide, 4), ERROR_INVALID_FLAGS},
      {"encode null input", EncodeOutcome(CP_UTF8, 0, nullptr, 3, bytes, 4), ERROR_INVALID_PARAMETER},
      {"encode empty input", EncodeOutcome(CP_UTF8, 0, u"abc", 0, bytes, 4), ERROR_INVALID_PARAMETER},
      {"encode unknown code page", EncodeOutcome(2, 0, u"abc", 3, bytes, 4), ERROR_INVALID_PARAMETER},
      {"unknown encode flag", EncodeOutcome(CP_UTF8, 0x1, u"abc", 3, bytes, 4), ERROR_INVALID_FLAGS},
      {"surrogate check outside UTF-8", EncodeOutcome(1252, WC_ERR_INVALID_CHARS, u"abc", 3, bytes, 4),
       ERROR_INVALID_FLAGS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.outcome.result, 0);
    EXPECT_EQ(c.outcome.error, c.error);
  }
}

// By default each maximal bad subsequence becomes one U+FFFD, and decoding resumes at the next
// byte. "\xE6\x97z" gives one replacement and keeps the z, while the encoded surrogate gives three
// because its second byte cannot follow the first. With MB_ERR_INVALID_CHARS, even the size query
// fails.
TEST_F(CodepageTest, InvalidUtf8BecomesOneReplacementPerBadSubsequence) {
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"a\x80z", u"a\uFFFDz"},                              // stray continuation byte
      {"\xE6\x97", u"\uFFFD"},                              // truncated at the end
      {"\xE6\x97z", u"\uFFFDz"},                            // truncated before ASCII
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                        // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},              // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},    // above U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},                          // truncated four-byte form
      {"\xFF\xFE", u"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Decode(CP_UTF8, c.bytes), c.text);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                  nullptr, 0),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  }
}

// Default decoding succeeds, but MB_ERR_INVALID_CHARS turns the same input into
// ERROR_NO_UNICODE_TRANSLATION.
TEST_F(CodepageTest, InvalidDoubleByteSequencesFailOnlyWhenAsked) {
  for (const std::string bytes : {"\x85\x40", "\x93"}) {  // an unassigned pair; a lone lead byte
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_NE(Decode(932, bytes), u"<failed>");
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  }
}

// With no default character the encoder writes '?', otherwise it writes the given one, and it sets
// usedDefault in both cases. 936 also treats a lone surrogate as unmappable.
TEST_F(CodepageTest, UnmappableCharactersBecomeTheDefaultCharacter) {
  BOOL usedDefault = FALSE;
  EXPECT_EQ(Encode(1252, u"a\u4E00b", 0, nullptr, &usedDefault), "a?b");
  EXPECT_EQ(usedDefault, TRUE);
  usedDefault = FALSE;
  EXPECT_EQ(Encode(1252, u"a\u4E00b", 0, "*", &usedDefault), "a*b");
  EXPECT_EQ(usedDefault, TRUE);
  usedDefault = FALSE;
  EXPECT_EQ(Encode(936, u"\xD800x", 0, nullptr, &usedDefault), "?x");  // a lone surrogate
  EXPECT_EQ(usedDefault, TRUE);
}

// Without flags, 932 maps this character by best fit and does not report a default.
// WC_NO_BEST_FIT_CHARS refuses that mapping and writes '?' instead.
TEST_F(CodepageTest, BestFitMappingsCanBeRefused) {
  const std::u16string waveDash = u"\u301C";
  BOOL usedDefault = TRUE;
  EXPECT_EQ(Encode(932, waveDash, 0, nullptr, &usedDefault), "\x81\x60");
  EXPECT_EQ(usedDefault, FALSE);
  EXPECT_EQ(Encode(932, waveDash, WC_NO_BEST_FIT_CHARS, nullptr, &usedDefault), "?");
  EXPECT_EQ(usedDefault, TRUE);
}

TEST_F(CodepageTest, Utf8EncodesSurrogates) {
  BOOL usedDefault = TRUE;
  EXPECT_EQ(Encode(CP_UTF8, u"\U0001F600", 0, nullptr, &usedDefault), "\xF0\x9F\x98\x80");
  EXPECT_EQ(usedDefault, FALSE);
  // Each unpaired surrogate, a low unit before a high one included, becomes one three-byte
  // replacement unless WC_ERR_INVALID_CHARS asks for failure.
  EXPECT_EQ(Encode(CP_UTF8, u"a\xD800", 0), "a\xEF\xBF\xBD");
  EXPECT_EQ(Encode(CP_UTF8, u"\xDC00\xD800", 0), "\xEF\xBF\xBD\xEF\xBF\xBD");
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800", 2, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST_F(CodepageTest, AnsiCodePageFollowsTheSystemSetting) {
  if (std::getenv("NORVA_ACP") == nullptr) {
    EXPECT_EQ(GetACP(), CP_UTF8);
  }
  // With no thread setting made, the override moves both GetACP and the thread code page, so
  // CP_ACP and CP_THREAD_ACP decode the byte alike. 777 is unsupported and drops the override
  // rather than being kept.
  norva::SetSystemAnsiCodePageForTesting(1252);
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(norva::ThreadAnsiCodePage(), 1252u);
  EXPECT_EQ(Decode(CP_ACP, "\xE9"), u"é");
  EXPECT_EQ(Decode(CP_THREAD_ACP, "\xE9"), u"é");
  norva::SetSystemAnsiCodePageForTesting(777);  // unsupported: back to the environment's
  EXPECT_NE(GetACP(), 1252u);
}

TEST_F(CodepageTest, ThreadCodePagesAreIndependent) {
  norva::SetThreadAnsiCodePage(932);
  std::u16string otherThread;
  UINT otherInitial = 0;
  // A new thread starts on the system code page, and its own 1252 setting changes only its own
  // decoding, not this thread's 932.
  std::thread worker([&] {
    otherInitial = norva::ThreadAnsiCodePage();
    norva::SetThreadAnsiCodePage(1252);
    otherThread = Decode(CP_THREAD_ACP, "\x93\xFA");
  });
  worker.join();
  EXPECT_EQ(otherInitial, GetACP());
  EXPECT_EQ(otherThread, u"“ú");
  EXPECT_EQ(norva::ThreadAnsiCodePage(), 932u);
  EXPECT_EQ(Decode(CP_THREAD_ACP, "\x93\xFA"), u"日");

  // The earlier setting, 932, survives. Passing CP_ACP afterwards makes the thread follow GetACP
  // again.
  norva::SetThreadAnsiCodePage(4242);  // unsupported: ignored
  EXPECT_EQ(norva::ThreadAnsiCodePage(), 932u);
  norva::SetThreadAnsiCodePage(CP_ACP);
  EXPECT_EQ(norva::ThreadAnsiCodePage(), GetACP());
}

TEST_F(CodepageTest, LastErrorIsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  DWORD otherThread = 0;
  std::thread worker([&] {
    // The null input makes this call fail in the worker only, so the main thread keeps
    // ERROR_ACCESS_DENIED.
    MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, nullptr, 0);
    otherThread = GetLastError();
  });
  worker.join();
  EXPECT_EQ(otherThread, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(CodepageTest, SupportedCodePages) {
  for (UINT codePage : {CP_ACP, CP_OEMCP, CP_THREAD_ACP, 874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1258u,
                        20127u, 20866u, 28591u, 28605u, 50220u, 51932u, 51949u, 54936u, CP_UTF8}) {
    EXPECT_TRUE(norva::IsSupportedCodePage(codePage)) << codePage;
  }
  for (UINT codePage : {2u, 437u, 1200u, 1201u, 65000u, 99999u}) {
    EXPECT_FALSE(norva::IsSupportedCodePage(codePage)) << codePage;
  }
}

TEST_F(CodepageTest, StringFormsConvertWholeStrings) {
  std::u16string text = u"stale";
  // Unlike the raw call, an empty input succeeds and clears the output. On failure the output
  // keeps its earlier text, so "한" survives the truncated UTF-8 byte.
  EXPECT_EQ(norva::DecodeCodePage(949, "", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(norva::DecodeCodePage(949, "\xC7\xD1", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"한");
  EXPECT_EQ(norva::DecodeCodePage(CP_UTF8, "\xC3", &text, MB_ERR_INVALID_CHARS), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(text, u"한");

  std::string bytes;
  bool usedDefault = false;
  // The literal '?' and the last character, which 950 cannot map, both come out as '?', and
  // usedDefault reports the substitution. An unsupported page gives ERROR_INVALID_PARAMETER.
  EXPECT_EQ(norva::EncodeCodePage(950, u"中?中\u0E01", &bytes, 0, &usedDefault), ERROR_SUCCESS);
  EXPECT_EQ(bytes, "\xA4\xA4?\xA4\xA4?");
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(norva::EncodeCodePage(31337, u"x", &bytes), ERROR_INVALID_PARAMETER);
}

TEST_F(CodepageTest, LargeInputsConvert) {
  std::string bytes;
  // 100000 copies of one two-byte character: the 200000 bytes decode to 100000 units and encode
  // back unchanged.
  for (int i = 0; i < 100000; ++i) bytes += "\x93\xFA";
  std::u16string text = Decode(932, bytes);
  ASSERT_EQ(text.size(), 100000u);
  EXPECT_EQ(text.back(), u'日');
  EXPECT_EQ(Encode(932, text), bytes);
}

}  // namespace
