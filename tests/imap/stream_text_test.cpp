// Reading a stream's bytes as text in the system ANSI code page.
#include "stream_text.h"

#include <norva/bstr.h>
#include <norva/codepage.h>
#include <norva/com_ptr.h>
#include <norva/stream.h>

#include <gtest/gtest.h>

#include <string>

namespace norva::imap {
namespace {

// A memory stream holding bytes, left at its end as a writer leaves it.
ComPtr<IStream> StreamOf(std::string_view bytes) {
  // The stream is left positioned at its end, so a correct whole-text result shows that
  // ReadStreamText reads from the start and not from the current position.
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
  ULONG written = 0;
  // Write is skipped for empty input, so the stream stays zero bytes long.
  if (!bytes.empty()) {
    EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
  }
  return stream;
}

class StreamTextTest : public ::testing::Test {
 protected:
  // The code page is set back to 0 after each test, so that one set by a case does not stay in
  // force for later tests.
  void TearDown() override { SetSystemAnsiCodePageForTesting(0); }
};

TEST_F(StreamTextTest, ConvertsTheWholeStreamWithTheSystemCodePage) {
  struct Case {
    const char* name;
    UINT codePage;
    std::string_view bytes;
    std::u16string_view text;
  };
  const Case cases[] = {
      {"ASCII", 65001, "Subject: hello\r\n", u"Subject: hello\r\n"},
      {"UTF-8", 65001, "Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe"},
      // Ten Shift-JIS bytes give five UTF-16 units; the BSTR has exactly those.
      {"Shift-JIS", 932, "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD", u"\u3053\u3093\u306B\u3061\u306F"},
      {"windows-1252", 1252, "\x80 5", u"\u20AC 5"},
      {"a zero byte is text like any other", 65001, std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSystemAnsiCodePageForTesting(c.codePage);
    Bstr text;
    ASSERT_EQ(ReadStreamText(StreamOf(c.bytes).Get(), text.Out()), S_OK);
    EXPECT_EQ(text.View(), c.text);
    // The length is checked separately so that a BSTR sized by bytes rather than by UTF-16 units,
    // for example ten units instead of five for Shift-JIS, would fail.
    EXPECT_EQ(text.Length(), c.text.size());
  }
}

TEST_F(StreamTextTest, EmptyStreamGivesNoText) {
  Bstr text;
  EXPECT_EQ(ReadStreamText(StreamOf("").Get(), text.Out()), S_OK);
  // An empty stream still succeeds, but it leaves the output BSTR null rather than empty.
  EXPECT_FALSE(text);
}

TEST_F(StreamTextTest, ArgumentsAreChecked) {
  const ComPtr<IStream> stream = StreamOf("abc");
  EXPECT_EQ(ReadStreamText(stream.Get(), nullptr), E_POINTER);
  Bstr text;
  EXPECT_EQ(ReadStreamText(nullptr, text.Out()), E_POINTER);
  const Bstr held(u"held");
  BSTR occupied = held.Get();
  // A non-null output BSTR is refused with E_INVALIDARG and left untouched, so the string it holds
  // is neither freed nor overwritten.
  EXPECT_EQ(ReadStreamText(stream.Get(), &occupied), E_INVALIDARG);
  EXPECT_EQ(occupied, held.Get());
}

}  // namespace
}  // namespace norva::imap
