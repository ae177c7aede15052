/*
 * Tests ResponseBuffer: Append accumulates received bytes, EndsAnswer says whether they end a
 * single-line or a tagged answer, and the remaining tests cover NUL termination, cutting the final
 * line break, moving, clearing and growth cost.
 */
#include "response_buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace norva::imap {
namespace {

// Returns a buffer already filled with bytes, failing the test if Append refuses them.
ResponseBuffer Holding(const std::string& bytes) {
  ResponseBuffer buffer;
  EXPECT_TRUE(buffer.Append(bytes.data(), bytes.size()));
  return buffer;
}

TEST(ResponseBufferCompletion, RecognisesTheEndOfEachKindOfAnswer) {
  struct Case {
    std::string data;
    ResponseKind kind;
    bool complete;
  };
  const std::string longLine511(511, 'x');
  const std::string longLine512(512, 'x');
  // SingleLine needs exactly one line ending in CRLF. Tagged needs a last line that starts with
  // "SGG " and ends in CRLF, so a trailing untagged line, a different tag or a bare tag without
  // the space fails.
  const Case cases[] = {
      {"* OK ready\r\n", ResponseKind::SingleLine, true},
      {"+ go ahead\r\n", ResponseKind::SingleLine, true},
      {"* OK ready\r", ResponseKind::SingleLine, false},
      {"* OK ready\n", ResponseKind::SingleLine, false},
      {"* OK one\r\n* OK two\r\n", ResponseKind::SingleLine, false},
      {"SGG OK done\r\n", ResponseKind::Tagged, true},
      {"* 3 EXISTS\r\nSGG OK done\r\n", ResponseKind::Tagged, true},
      {"* 3 EXISTS\r\nSGG OK done", ResponseKind::Tagged, false},
      {"* 3 EXISTS\r\n", ResponseKind::Tagged, false},
      {"SGG OK done\r\n* 3 EXISTS\r\n", ResponseKind::Tagged, false},
      {"* x\r\nSGX OK done\r\n", ResponseKind::Tagged, false},
      {"* x\r\nSGG\r\n", ResponseKind::Tagged, false},
      {"SGG \r\n", ResponseKind::Tagged, true},
      {"\r\n", ResponseKind::Tagged, false},
      // The last line is looked for at most 512 bytes back.
      {"* x\r\nSGG " + longLine511.substr(4) + "\r\n", ResponseKind::Tagged, true},
      {"* x\r\nSGG " + longLine512.substr(4) + "\r\n", ResponseKind::Tagged, false},
      {"SGG " + longLine512.substr(4) + "\r\n", ResponseKind::Tagged, true},
      {"SGG " + longLine512.substr(3) + "\r\n", ResponseKind::Tagged, false},
      {longLine512 + "\r\n", ResponseKind::SingleLine, true},
      {longLine512 + "x\r\n", ResponseKind::SingleLine, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Holding(c.data).EndsAnswer(c.kind), c.complete)
        << "kind " << static_cast<int>(c.kind) << ": " << c.data.substr(0, 40) << " (" << c.data.size() << " bytes)";
  }
}

TEST(ResponseBufferCompletion, AnAnswerSplitAnywhereCompletesOnlyWithItsLastByte) {
  const std::string answer = "* 1 FETCH (FLAGS (\\Seen))\r\nSGG OK FETCH done\r\n";
  // Every split point from 1 to size-1 is tried, so no prefix of the answer may count as complete.
  for (std::size_t split = 1; split < answer.size(); ++split) {
    ResponseBuffer buffer;
    ASSERT_TRUE(buffer.Append(answer.data(), split));
    EXPECT_FALSE(buffer.EndsAnswer(ResponseKind::Tagged)) << "after " << split << " bytes";
    ASSERT_TRUE(buffer.Append(answer.data() + split, answer.size() - split));
    EXPECT_TRUE(buffer.EndsAnswer(ResponseKind::Tagged));
  }
}

TEST(ResponseBuffer, KeepsTheBytesNulTerminatedAndCutsTheFinalLineBreak) {
  ResponseBuffer buffer;
  // An empty buffer has no storage, so Data is null rather than an empty string.
  EXPECT_EQ(buffer.Data(), nullptr);
  ASSERT_TRUE(buffer.Append("* 2 EXISTS\r\nSGG O", 17));
  EXPECT_STREQ(buffer.Data(), "* 2 EXISTS\r\nSGG O");
  ASSERT_TRUE(buffer.Append("K done\r\n", 8));
  // Length 25 includes the final CRLF; after the cut, TextLength counts 23.
  EXPECT_EQ(buffer.Length(), 25u);
  buffer.CutFinalLineBreak();
  EXPECT_STREQ(buffer.Data(), "* 2 EXISTS\r\nSGG OK done");
  EXPECT_EQ(buffer.TextLength(), 23u);
  ResponseBuffer moved(std::move(buffer));
  // A moved-from buffer gives up its storage and reads as empty.
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_STREQ(moved.Data(), "* 2 EXISTS\r\nSGG OK done");
  moved.Clear();
  EXPECT_EQ(moved.Data(), nullptr);
  EXPECT_EQ(moved.Length(), 0u);
}

// Growing by one allocation and a full copy per piece would copy about
// 64 MiB × 16384 / 2 bytes here; geometric growth copies each byte a few
// times at most.
TEST(ResponseBuffer, GrowingByManySmallPiecesTakesTimeInProportionToTheSize) {
  const std::string piece(4096, 'm');
  ResponseBuffer buffer;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 16384; ++i) ASSERT_TRUE(buffer.Append(piece.data(), piece.size()));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // 16384 pieces of 4096 bytes make exactly 64 MiB.
  EXPECT_EQ(buffer.Length(), 64u << 20);
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  // The data is all 'm' with no tag line, so the answer is not complete.
  EXPECT_FALSE(buffer.EndsAnswer(ResponseKind::Tagged));
}

}  // namespace
}  // namespace norva::imap
