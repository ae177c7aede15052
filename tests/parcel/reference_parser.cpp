// The reference reading of multipart bodies.
#include "reference_parser.h"

#include "multipart_parser.h"

#include <norva/parcel/parcel.h>

#include <sstream>

namespace parceltest {
namespace {

// The first i with i + pattern length < raw length where pattern occurs.
std::ptrdiff_t FindInPart(std::string_view raw, std::string_view pattern) {
  // Strict <: a match that would end exactly at the last byte of raw is not found, so a pattern
  // right at the end of the part counts as absent.
  for (std::size_t i = 0; i + pattern.size() < raw.size(); ++i)
    if (raw.substr(i, pattern.size()) == pattern) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

// Copies from offset up to the first quote or NUL, or to the end of raw; an offset at or past the
// end gives an empty string.
std::string TextFrom(std::string_view raw, std::size_t offset) {
  std::string text;
  for (std::size_t i = offset; i < raw.size() && raw[i] != '"' && raw[i] != '\0'; ++i) text += raw[i];
  return text;
}

// Reads one part; false when its header does not end.
bool ReadPart(std::string_view body, std::size_t start, std::size_t end, int index, ExpectedPart* part) {
  // raw starts at the delimiter that opened this part and stops where the next one begins, so the
  // searches below also see the delimiter line.
  const std::string_view raw = body.substr(start, end - start);
  const bool macBinary = FindInPart(raw, "application/x-macbinary") >= 0 && FindInPart(raw, "filename=\"") >= 0;
  const std::ptrdiff_t headerEnd = FindInPart(raw, "\r\n\r\n");
  if (headerEnd < 0) return false;
  std::ptrdiff_t contentStart = headerEnd + 4;
  // Content runs from after the blank line to two bytes before the next delimiter. Example: a
  // header end at 45 in a 52-byte raw gives content at 49 with length 52 - 45 - 4 - 2 = 1.
  std::ptrdiff_t contentLength = static_cast<std::ptrdiff_t>(raw.size()) - headerEnd - 4 - 2;
  if (contentLength < 0) contentLength = 0;
  // Up to 128 leading content bytes are dropped: 200 bytes become offset + 128 and length 72,
  // while 50 bytes become length 0.
  if (macBinary) {
    const std::ptrdiff_t dropped = contentLength >= 128 ? 128 : contentLength;
    contentStart += dropped;
    contentLength -= dropped;
  }
  part->index = index;
  part->contentOffset = start + static_cast<std::size_t>(contentStart);
  part->contentLength = static_cast<std::size_t>(contentLength);
  // The first name=" in raw decides the name; without one the part is named by its decimal index
  // and no file name is read.
  const std::ptrdiff_t name = FindInPart(raw, "name=\"");
  if (name < 0) {
    part->name = std::to_string(index);
    return true;
  }
  part->name = TextFrom(raw, static_cast<std::size_t>(name) + 6);
  const std::ptrdiff_t fileName = FindInPart(raw, "filename=\"");
  if (fileName >= 0) part->clientFileName = TextFrom(raw, static_cast<std::size_t>(fileName) + 10);
  return true;
}

}  // namespace

std::ptrdiff_t NaiveFind(std::string_view bytes, std::string_view delimiter, std::size_t start) {
  for (std::size_t a = start; a + delimiter.size() < bytes.size(); ++a)
    if (bytes.substr(a, delimiter.size()) == delimiter) return static_cast<std::ptrdiff_t>(a);
  return -1;
}

ExpectedParse ReferenceParse(std::string_view body) {
  ExpectedParse parse;
  std::size_t lineEnd = 0;
  while (lineEnd < body.size() && body[lineEnd] != '\0' &&
         !(body[lineEnd] == '\r' && lineEnd + 1 < body.size() && body[lineEnd + 1] == '\n'))
    ++lineEnd;
  // The first line ends at the first CRLF; a NUL before it, no CRLF at all or an empty line leaves
  // no delimiter.
  if (lineEnd >= body.size() || body[lineEnd] == '\0' || lineEnd == 0) {
    parse.result = norva::parcel::E_UPLOAD_MALFORMED_BODY;
    return parse;
  }
  // Up to 255 delimiter bytes are allowed; 256 is too long.
  if (lineEnd > 255) {
    parse.result = norva::parcel::E_UPLOAD_DATA_TOO_LONG;
    return parse;
  }
  const std::string_view delimiter = body.substr(0, lineEnd);
  // Starting at 1 skips the delimiter's own place at offset 0.
  std::ptrdiff_t found = NaiveFind(body, delimiter, 1);
  std::size_t start = 0;
  // index grows with every delimiter found, so a part dropped for an unfinished header still uses
  // up its index.
  for (int index = 0; found >= 0; ++index) {
    const auto end = static_cast<std::size_t>(found);
    ExpectedPart part;
    if (ReadPart(body, start, end, index, &part)) parse.parts.push_back(part);
    start = end;
    // The next search starts past the delimiter and the two bytes after it, whether CRLF or
    // closing dashes, and stops when that point is at or past the end.
    const std::size_t next = end + delimiter.size() + 2;
    found = next < body.size() ? NaiveFind(body, delimiter, next) : -1;
  }
  return parse;
}

std::string CompareWithReference(std::string_view body) {
  norva::parcel::MultipartParser parser;
  // Allocate, Append and Parse run in that order on one parser; a refused allocation or append is
  // reported as its own difference.
  if (FAILED(parser.Allocate(static_cast<ULONG>(body.size())))) return "Allocate failed";
  if (!parser.Append(reinterpret_cast<const BYTE*>(body.data()), static_cast<ULONG>(body.size())))
    return "Append refused the body";
  const HRESULT result = parser.Parse();
  const ExpectedParse expected = ReferenceParse(body);
  std::ostringstream difference;
  if (result != expected.result) {
    difference << std::hex << "Parse gave 0x" << result << ", expected 0x" << expected.result;
    return difference.str();
  }
  const auto& parts = parser.Parts();
  if (parts.size() != expected.parts.size()) {
    difference << parts.size() << " parts, expected " << expected.parts.size();
    return difference.str();
  }
  const BYTE* bodyStart = parser.Body();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const norva::parcel::MultipartEntry& got = *parts[i];
    const ExpectedPart& want = expected.parts[i];
    // Offsets count from the parser's Body(), as the reference counts from the body's start; a
    // Data() before Body() becomes a huge unsigned offset and fails the check below.
    const auto offset = static_cast<std::size_t>(got.Data() - bodyStart);
    if (offset + got.DataLength() > body.size()) difference << "part " << i << " reaches past the body; ";
    if (got.Index() != want.index) difference << "part " << i << " index " << got.Index() << "; ";
    if (got.Name() != want.name) difference << "part " << i << " name '" << got.Name() << "'; ";
    if (got.ClientFileName() != want.clientFileName) difference << "part " << i << " file name; ";
    if (offset != want.contentOffset || got.DataLength() != want.contentLength)
      difference << "part " << i << " content at " << offset << "+" << got.DataLength() << ", expected "
                 << want.contentOffset << "+" << want.contentLength << "; ";
    if (!difference.str().empty()) return difference.str();
  }
  return {};
}

}  // namespace parceltest
