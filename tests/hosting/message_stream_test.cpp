// Memory streams from bytes and the base64 block encoder.
#include <norva/hosting/message_stream.h>

#include <norva/com_ptr.h>
#include <norva/stream.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using norva::hosting::CreateMessageStream;

// Builds a stream over the bytes, checks that it is positioned at offset 0, and then reads all of
// it back as a string.
std::string StreamText(const std::vector<BYTE>& bytes, bool base64) {
  norva::ComPtr<IStream> stream;
  EXPECT_EQ(CreateMessageStream(bytes.data(), static_cast<ULONG>(bytes.size()), stream.Out(), base64), S_OK);
  // A seek of 0 from the current position only reports where the stream is; position starts at 1,
  // so a Seek that wrote nothing would fail the check.
  ULARGE_INTEGER position{1};
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position);
  EXPECT_EQ(position.QuadPart, 0u) << "the stream starts at its beginning";
  std::string text;
  EXPECT_EQ(norva::ReadWholeStream(stream.Get(), &text), S_OK);
  return text;
}

// Splits the text at each CR LF, and any text after the last one becomes a final line: "a\r\nb"
// gives {"a","b"} and "a\r\n" gives {"a"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<BYTE> Bytes(std::size_t count) {
  std::vector<BYTE> bytes(count);
  // Byte i is i*7+3 taken modulo 256 (3, 10, 17, ...). The values vary, so a group written in the
  // wrong place changes the decoded bytes.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(i * 7 + 3);
  return bytes;
}

// Decodes base64 text with line breaks, to check what the encoder wrote.
std::vector<BYTE> Decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<BYTE> out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    const std::size_t index = alphabet.find(c);
    // Characters outside the alphabet, such as CR, LF and '=', are skipped, so padding needs no
    // special case; fewer than 8 leftover bits are simply dropped.
    if (index == std::string::npos) continue;
    value = (value << 6) | static_cast<unsigned>(index);
    bits += 6;
    // Each character adds 6 bits, and whenever 8 or more are pending the top 8 become a byte. For
    // "TQ==": T=19 and Q=16 make 12 bits, (19<<6|16)>>4 = 77 = 'M', and the last 4 bits are
    // discarded.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<BYTE>(value >> bits));
    }
  }
  return out;
}

TEST(MessageStream, PlainBytesAreCopied) {
  const std::vector<BYTE> bytes = {'a', 0, 'b', 0xFF};
  EXPECT_EQ(StreamText(bytes, false), std::string("a\0b\xFF", 4));
  EXPECT_EQ(StreamText({}, false), "");
}

TEST(MessageStream, Base64LineLayoutAtBlockAndLineBoundaries) {
  struct Case {
    std::size_t bytes;
    std::size_t fullLines;       // lines of 76 characters ending in CR LF
    std::string lastLine;        // a shorter last line, "" for none
    std::size_t lastLineLength;  // its length
  };
  // Three bytes make four characters, so 57 bytes fill one 76-character line and a block of 4560
  // bytes is 80 such lines (80 × 57).
  const Case cases[] = {
      {56, 0, "", 76},       // 18 groups and a padded one: one 76-character line, no CR LF
      {57, 1, "", 0},        // exactly one line with CR LF
      {58, 1, "==", 4},      // one more byte: a padded group on a new line
      {4560, 80, "", 0},     // a full block: 80 lines
      {4561, 80, "==", 4},   // one byte into the next block
      {9120, 160, "", 0},    // two blocks join without a seam
  };
  for (const Case& c : cases) {
    const std::vector<BYTE> bytes = Bytes(c.bytes);
    const std::string text = StreamText(bytes, true);
    const std::vector<std::string> lines = Lines(text);
    std::size_t crlf = 0;
    // CR LF pairs are counted apart from Lines, because a last line that ends in CR LF and one
    // that does not split into the same lines.
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++crlf;
    EXPECT_EQ(crlf, c.fullLines) << c.bytes;
    for (std::size_t i = 0; i < c.fullLines && i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76u) << c.bytes;
    if (c.lastLineLength) {
      ASSERT_EQ(lines.size(), c.fullLines + 1) << c.bytes;
      EXPECT_EQ(lines.back().size(), c.lastLineLength) << c.bytes;
      // Only the tail of the last line is compared, so the padding is checked at the end of the
      // line.
      EXPECT_EQ(lines.back().substr(lines.back().size() - c.lastLine.size()), c.lastLine) << c.bytes;
    } else {
      EXPECT_EQ(lines.size(), c.fullLines) << c.bytes;
    }
    // Decoding the whole text, line breaks included, must give back exactly the input bytes.
    EXPECT_EQ(Decode(text), bytes) << c.bytes;
  }
}

TEST(MessageStream, Base64BlockPaddingAndRefusals) {
  char out[16];
  ULONG length = sizeof out;
  const BYTE one[] = {'M'};
  // One or two bytes are padded to a full group of four characters, and length is set to the
  // number of characters written.
  ASSERT_TRUE(norva::hosting::Base64Block(one, 1, out, &length));
  EXPECT_EQ(std::string(out, length), "TQ==");
  length = sizeof out;
  const BYTE two[] = {'M', 'a'};
  ASSERT_TRUE(norva::hosting::Base64Block(two, 2, out, &length));
  EXPECT_EQ(std::string(out, length), "TWE=");
  // length works both ways: on input it is the room available, and 3 is less than the 4 characters
  // one group needs, so the call is refused.
  length = 3;
  EXPECT_FALSE(norva::hosting::Base64Block(two, 2, out, &length)) << "too little room";
  EXPECT_FALSE(norva::hosting::Base64Block(nullptr, 2, out, &length));
  EXPECT_FALSE(norva::hosting::Base64Block(two, 2, out, nullptr));
}

TEST(MessageStream, OutParameterMustArriveEmpty) {
  const BYTE bytes[] = {1};
  EXPECT_EQ(CreateMessageStream(bytes, 1, nullptr, false), E_INVALIDARG);
  norva::ComPtr<IStream> held;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, held.Out()), S_OK);
  IStream* occupied = held.Get();
  // The out parameter must be non-null and must arrive empty; one that already holds a stream is
  // refused with E_INVALIDARG.
  EXPECT_EQ(CreateMessageStream(bytes, 1, &occupied, false), E_INVALIDARG);
}

}  // namespace
