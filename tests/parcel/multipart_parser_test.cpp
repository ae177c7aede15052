// The multipart parser: how bodies are cut into parts, named and bounded,
// where the body is held, and that the fast delimiter scans find what a
// byte-by-byte scan finds.
#include "multipart_body.h"
#include "multipart_parser.h"
#include "reference_parser.h"

#include <norva/parcel/parcel.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using norva::parcel::E_UPLOAD_DATA_TOO_LONG;
using norva::parcel::E_UPLOAD_MALFORMED_BODY;
using norva::parcel::MultipartParser;
using parceltest::MultipartBody;

// One part as the parser reports it. index counts every part in the body, dropped ones included,
// as the headerless-rest case shows.
struct Part {
  int index;
  std::string name;
  std::string clientFileName;
  std::string content;
  bool operator==(const Part&) const = default;
};

// Prints only the size and the first 40 bytes, so megabyte contents do not flood a failure
// message.
std::ostream& operator<<(std::ostream& out, const Part& p) {
  return out << "{" << p.index << ", '" << p.name << "', '" << p.clientFileName << "', " << p.content.size()
             << " bytes '" << p.content.substr(0, 40) << "'}";
}

struct Parsed {
  HRESULT result;
  std::vector<Part> parts;
};

// Announces the full size, appends the whole body in one call, parses, then copies out each part's
// name and bytes. The parser is passed in so tests can reuse it or ask where it kept the body.
Parsed ParseBody(std::string_view body, MultipartParser& parser) {
  EXPECT_EQ(parser.Allocate(static_cast<ULONG>(body.size())), S_OK);
  EXPECT_TRUE(parser.Append(reinterpret_cast<const BYTE*>(body.data()), static_cast<ULONG>(body.size())));
  Parsed parsed{parser.Parse(), {}};
  for (const auto* part : parser.Parts()) {
    parsed.parts.push_back({part->Index(), part->Name(), part->ClientFileName(),
                            std::string(reinterpret_cast<const char*>(part->Data()), part->DataLength())});
  }
  return parsed;
}

Parsed ParseBody(std::string_view body) {
  MultipartParser parser;
  return ParseBody(body, parser);
}

// 128 bytes, the length a MacBinary file loses in the cases below.
const std::string kMacHeader(128, 'M');

struct BodyCase {
  const char* what;
  std::string body;
  HRESULT result;
  std::vector<Part> parts;
};

// A preamble line is taken as the delimiter, so no part is found. A delimiter at the very end of
// the body, with nothing after it, does not close its part, so that part is lost. The first line
// may be up to 255 bytes: a 253-byte boundary plus two dashes passes, while 254 + 2 = 256 gives
// E_UPLOAD_DATA_TOO_LONG.
std::vector<BodyCase> BodyCases() {
  const std::string cd = "Content-Disposition: form-data; ";
  // An empty client file name makes a plain field. The MacBinary marker in a file part's headers
  // or content drops the first 128 bytes, leaving nothing when the content is shorter. The marker
  // has no effect in a plain field.
  return {
      {"two fields closed by the closing delimiter",
       "--B\r\n" + cd + "name=\"a\"\r\n\r\n1\r\n--B\r\n" + cd + "name=\"b\"\r\n\r\n22\r\n--B--\r\n",
       S_OK,
       {{0, "a", "", "1"}, {1, "b", "", "22"}}},
      {"a part without a name is named by its index",
       MultipartBody("B").Field("a", "x").Field("b", "y").Part("Content-Type: text/plain", "z").Build(),
       S_OK,
       {{0, "a", "", "x"}, {1, "b", "", "y"}, {2, "2", "", "z"}}},
      {"an empty client file name makes a plain field",
       MultipartBody("B").File("photo", "", "").Build(),
       S_OK,
       {{0, "photo", "", ""}}},
      {"a file with the MacBinary marker loses its first 128 bytes",
       MultipartBody("B").File("f", "a.bin", kMacHeader + "data", "application/x-macbinary").Build(),
       S_OK,
       {{0, "f", "a.bin", "data"}}},
      {"the MacBinary marker inside a file's content counts too",
       MultipartBody("B").File("f", "a.txt", kMacHeader + "application/x-macbinary").Build(),
       S_OK,
       {{0, "f", "a.txt", "application/x-macbinary"}}},
      {"MacBinary content shorter than its header is empty",
       MultipartBody("B").File("f", "a.bin", "short", "application/x-macbinary").Build(),
       S_OK,
       {{0, "f", "a.bin", ""}}},
      {"the MacBinary marker in a plain field is no MacBinary",
       MultipartBody("B").Field("t", "application/x-macbinary").Build(),
       S_OK,
       {{0, "t", "", "application/x-macbinary"}}},
      {"a delimiter line inside a file cuts it there; the headerless rest is dropped but keeps its index",
       "--B\r\n" + cd + "name=\"f\"; filename=\"x.txt\"\r\n\r\nabc\r\n--B\r\nnot a header\r\n--B\r\n" + cd +
           "name=\"g\"\r\n\r\nv\r\n--B--\r\n",
       S_OK,
       {{0, "f", "x.txt", "abc"}, {2, "g", "", "v"}}},
      {"a preamble line becomes the delimiter", "preamble\r\n" + MultipartBody("B").Field("a", "1").Build(), S_OK, {}},
      {"a file name listed before the field name names the field",
       "--B\r\n" + cd + "filename=\"f.txt\"; name=\"x\"\r\n\r\nc\r\n--B--\r\n",
       S_OK,
       {{0, "f.txt", "f.txt", "c"}}},
      {"a header that ends right before the next delimiter leaves no content",
       "--B\r\n" + cd + "name=\"a\"\r\n\r\nx--B\r\n" + cd + "name=\"b\"\r\n\r\n\r\n--B--\r\n",
       S_OK,
       {{0, "a", "", ""}, {1, "b", "", ""}}},
      {"a name without its closing quote ends with the part",
       "--B\r\nX\r\n\r\ncontent name=\"ab--B--\r\n",
       S_OK,
       {{0, "ab", "", "content name=\""}}},
      {"a body cut off inside its second part keeps the first",
       "--B\r\n" + cd + "name=\"a\"\r\n\r\n1\r\n--B\r\n" + cd + "name=\"b\"\r\n\r\n22",
       S_OK,
       {{0, "a", "", "1"}}},
      {"a delimiter at the very end of the body is not found", "--B\r\n" + cd + "name=\"a\"\r\n\r\n1\r\n--B", S_OK, {}},
      {"a single delimiter gives no parts", "--B\r\n" + cd + "name=\"a\"\r\n\r\n1\r\n", S_OK, {}},
      {"a Firefox body (29 dashes in the delimiter)",
       MultipartBody(parceltest::kFirefoxBoundary)
           .Field("title", "holiday")
           .File("photo", "C:\\pics\\a.jpg", std::string(3000, '-') + "x-" + std::string(100, 'y'))
           .Build(),
       S_OK,
       {{0, "title", "", "holiday"},
        {1, "photo", "C:\\pics\\a.jpg", std::string(3000, '-') + "x-" + std::string(100, 'y')}}},
      {"no line break", "--B no line break", E_UPLOAD_MALFORMED_BODY, {}},
      {"an empty first line", "\r\n--B\r\n", E_UPLOAD_MALFORMED_BODY, {}},
      {"a zero byte before the first line break", std::string("--B\0\r\n", 6), E_UPLOAD_MALFORMED_BODY, {}},
      {"a carriage return at the very end", "--B\r", E_UPLOAD_MALFORMED_BODY, {}},
      {"an empty body", "", E_UPLOAD_MALFORMED_BODY, {}},
      {"a first line of 255 bytes is a delimiter",
       MultipartBody(std::string(253, 'b')).Field("a", "1").Build(),
       S_OK,
       {{0, "a", "", "1"}}},
      {"a first line of 256 bytes is too long",
       MultipartBody(std::string(254, 'b')).Field("a", "1").Build(),
       E_UPLOAD_DATA_TOO_LONG,
       {}},
  };
}

// Each case must also read the same through the reference parser; an empty difference string means
// the two agree.
TEST(MultipartParser, CutsBodiesIntoParts) {
  for (const BodyCase& c : BodyCases()) {
    SCOPED_TRACE(c.what);
    const Parsed parsed = ParseBody(c.body);
    EXPECT_EQ(parsed.result, c.result);
    EXPECT_EQ(parsed.parts, c.parts);
    EXPECT_EQ(parceltest::CompareWithReference(c.body), "");
  }
}

// Parsing the same body twice still gives two parts, not four, and a body whose only part has no
// header end leaves no parts at all.
TEST(MultipartParser, ParsingAgainReplacesTheParts) {
  MultipartParser parser;
  ASSERT_EQ(ParseBody(MultipartBody("B").Field("a", "1").Field("b", "2").Build(), parser).parts.size(), 2u);
  ASSERT_EQ(parser.Parse(), S_OK);
  EXPECT_EQ(parser.Parts().size(), 2u);
  EXPECT_EQ(ParseBody("--B\r\n" + std::string(300, 'x') + "\r\n--B--\r\n", parser).result, S_OK);
  EXPECT_TRUE(parser.Parts().empty());
}

// Allocate(5) fixes the size. 3 + 3 bytes would overshoot it, so the second Append fails and adds
// nothing (BodyLength stays 3), while 3 + 2 fits exactly.
TEST(MultipartParser, AppendStaysWithinTheAnnouncedSize) {
  MultipartParser parser;
  ASSERT_EQ(parser.Allocate(5), S_OK);
  const BYTE bytes[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  EXPECT_TRUE(parser.Append(bytes, 3));
  EXPECT_FALSE(parser.Append(bytes + 3, 3));
  EXPECT_EQ(parser.BodyLength(), 3u);
  EXPECT_TRUE(parser.Append(bytes + 3, 2));
  // Reading 7 bytes shows two zero bytes held past the announced 5.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parser.Body()), 7), std::string("abcde\0\0", 7));
  parser.Reset();
  EXPECT_EQ(parser.Parse(), E_UPLOAD_MALFORMED_BODY) << "no body after Reset";
}

// Bodies from 65534 bytes live in a mapping, smaller ones on the heap; the
// parts read the same either way.
TEST(MultipartParser, LargeBodiesLiveInAMapping) {
  struct SizeCase {
    std::size_t bodySize;
    bool mapped;
  };
  for (const SizeCase c : {SizeCase{65533, false}, SizeCase{65534, true}, SizeCase{1 << 20, true}}) {
    SCOPED_TRACE(c.bodySize);
    MultipartBody empty("B");
    empty.File("f", "x.bin", "");
    // frame is the byte count of a body around an empty file, so content of bodySize - frame bytes
    // makes the body exactly bodySize long.
    const std::size_t frame = empty.Build().size();
    std::string content(c.bodySize - frame, '\0');
    // A pattern that varies from byte to byte, so content read from a wrong offset shows as a
    // mismatch.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
    const std::string body = MultipartBody("B").File("f", "x.bin", content).Build();
    ASSERT_EQ(body.size(), c.bodySize);
    MultipartParser parser;
    const Parsed parsed = ParseBody(body, parser);
    // BodyIsMapped tells where the parser kept the body.
    EXPECT_EQ(parser.BodyIsMapped(), c.mapped);
    ASSERT_EQ(parsed.parts.size(), 1u);
    EXPECT_EQ(parsed.parts[0].content, content);
  }
}

// Content that a byte-by-byte scan and the fast scans must agree on: dashes
// in every density, runs of dashes longer than the delimiter's, and the
// delimiter itself at random places.
std::string DashyContent(std::mt19937& random, std::string_view delimiter, std::size_t size) {
  std::string text(size, 'x');
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> mode(0, 9);
  for (std::size_t i = 0; i < size;) {
    switch (mode(random)) {
      case 0:
        for (std::size_t k = 0; k < 40 && i < size; ++k) text[i++] = '-';
        break;
      case 1:
        for (std::size_t k = 0; k < delimiter.size() && i < size; ++k) text[i++] = delimiter[k];
        break;
      case 2:
        text[i++] = '-';
        break;
      default:
        text[i++] = static_cast<char>(byte(random));
    }
  }
  return text;
}

TEST(MultipartParser, FastScansFindWhatAByteByByteScanFinds) {
  const std::string delimiters[] = {
      "--" + std::string(parceltest::kFirefoxBoundary),   // 29 dashes: the dash scan
      std::string(29, '-'),                               // nothing but the run
      std::string(35, '-') + "7",                         // more dashes than the run
      "--" + std::string(parceltest::kChromiumBoundary),  // first-byte scan
      "-" + std::string(27, 'a') + "-b",                  // dashes at 0 and 28 only: no dash scan
      "x",
  };
  // A fixed seed makes a failing round and start repeat on every run.
  std::mt19937 random(20240521);
  for (const std::string& delimiter : delimiters) {
    SCOPED_TRACE(delimiter);
    MultipartParser parser;
    ASSERT_EQ(parser.SetDelimiter(delimiter.c_str()), S_OK);
    // The dash scan is used exactly when the delimiter begins with at least 29 dashes; for an
    // all-dash delimiter find_first_not_of returns npos, which also counts.
    EXPECT_EQ(parser.UsesDashScan(), delimiter.find_first_not_of('-') >= 29);
    for (int round = 0; round < 40; ++round) {
      // Texts of 1 + round * 37 bytes, from 1 up to 1444.
      const std::string text = DashyContent(random, delimiter, 1 + round * 37);
      const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
      // start grows by 1 + start / 8, so it tries every offset from 0 to 8 and then widens its
      // steps; it may also land on size itself, leaving an empty tail.
      for (std::size_t start = 0; start <= text.size(); start += 1 + start / 8) {
        // NaiveFind is the byte-by-byte scan that every fast scan must match, position for
        // position.
        ASSERT_EQ(parser.FindDelimiter(bytes, text.size(), start), parceltest::NaiveFind(text, delimiter, start))
            << "round " << round << " start " << start;
      }
    }
  }
}

TEST(MultipartParser, DelimiterRules) {
  MultipartParser parser;
  EXPECT_EQ(parser.SetDelimiter(nullptr), E_POINTER);
  EXPECT_EQ(parser.SetDelimiter(""), E_UPLOAD_MALFORMED_BODY);
  ASSERT_EQ(parser.SetDelimiter("--B"), S_OK);
  EXPECT_EQ(parser.Delimiter(), "--B");
  const std::string text = "ab--B";
  const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
  // FindDelimiter needs at least one byte after a match: --B at the end of 5 bytes is not found,
  // but counting the string's terminating zero as a sixth byte finds it at 2.
  EXPECT_EQ(parser.FindDelimiter(bytes, text.size(), 0), -1) << "nothing follows the delimiter";
  EXPECT_EQ(parser.FindDelimiter(bytes, text.size() + 1, 0), 2) << "the terminating zero follows it";
  // Within 3 bytes, "ab-", no match fits.
  EXPECT_EQ(parser.FindDelimiter(bytes, 3, 0), -1) << "bytes no longer than the delimiter";
}

// Bodies that once broke the parser, and the fuzzer's seeds, read the same
// as the reference reading.
TEST(MultipartParser, CorpusBodiesAgreeWithTheReference) {
  // Counts the files, so an empty corpus folder cannot pass unnoticed.
  std::size_t bodies = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PARCEL_CORPUS_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    EXPECT_EQ(parceltest::CompareWithReference(body.str()), "") << entry.path();
    ++bodies;
  }
  EXPECT_GT(bodies, 0u);
}

// Only agreement with the reference is checked; each body piles up delimiters or markers where a
// scan could run past the end.
TEST(MultipartParser, HostileBodies) {
  struct HostileCase {
    const char* what;
    std::string body;
  };
  const HostileCase cases[] = {
      {"nothing but delimiters",
       [] {
         // "--B\r\n" followed by "--B" repeated with no line breaks until there are at least 10000
         // bytes.
         std::string s = "--B\r\n";
         while (s.size() < 10000) s += "--B";
         return s;
       }()},
      {"delimiters without line breaks after them", "-\r\n" + std::string(5000, '-')},
      {"a header end at the very end of each part",
       [] {
         std::string s = "--B\r\n";
         // 500 parts whose header end sits directly before the next delimiter, then the closing
         // dashes.
         for (int i = 0; i < 500; ++i) s += "\r\n\r\n--B";
         return s + "--\r\n";
       }()},
      {"markers cut off at the end of the body", "--B\r\nname=\"\r\n\r\nfilename=\"--B--\r\nname=\""},
      {"MacBinary markers without content", "--B\r\nfilename=\"a\" application/x-macbinary\r\n\r\n--B--"},
      {"a 29-dash delimiter over a body of dashes", std::string(29, '-') + "\r\n" + std::string(100000, '-')},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parceltest::CompareWithReference(c.body), "");
  }
}

}  // namespace
