// Reading one part: its header end, MacBinary marker and names.
#include "multipart_entry.h"

#include <algorithm>
#include <cstring>

namespace norva::parcel {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kMacBinaryMarker = "application/x-macbinary";
constexpr std::string_view kNameMarker = "name=\"";
constexpr std::string_view kFileNameMarker = "filename=\"";
// The line break in front of the next delimiter is not content.
constexpr std::size_t kTrailingLineBreak = 2;
// MacBinary content starts with a header of its own that is dropped.
constexpr std::size_t kMacBinaryHeader = 128;

}  // namespace

bool MultipartEntry::Load(const BYTE* raw, std::size_t length) {
  raw_ = raw;
  rawLength_ = length;
  contentStart_ = 0;
  contentLength_ = 0;
  name_.clear();
  clientFileName_.clear();

  // Both markers count wherever they occur in the part, content included.
  const bool macBinary = Find(kMacBinaryMarker) >= 0 && Find(kFileNameMarker) >= 0;
  const std::ptrdiff_t headerEnd = Find(kHeaderEnd);
  if (headerEnd < 0) return false;

  // Find only reports matches that end before the last byte, so the content
  // start lies inside the part. A header that ends closer to the end than
  // the trailing line break, and MacBinary content shorter than its own
  // header, leave the content empty rather than reaching past the part.
  std::size_t start = static_cast<std::size_t>(headerEnd) + kHeaderEnd.size();
  const std::size_t rest = length - start;
  std::size_t content = rest > kTrailingLineBreak ? rest - kTrailingLineBreak : 0;
  if (macBinary) {
    const std::size_t dropped = std::min(kMacBinaryHeader, content);
    start += dropped;
    content -= dropped;
  }
  contentStart_ = start;
  contentLength_ = content;

  const std::ptrdiff_t name = Find(kNameMarker);
  if (name < 0) {
    name_ = std::to_string(index_);
    return true;
  }
  name_ = TextFrom(static_cast<std::size_t>(name) + kNameMarker.size());
  // The first occurrence decides: name=" also matches the tail of
  // filename=", so a header listing the file name first names the field
  // after the file.
  const std::ptrdiff_t fileName = Find(kFileNameMarker);
  if (fileName >= 0) clientFileName_ = TextFrom(static_cast<std::size_t>(fileName) + kFileNameMarker.size());
  return true;
}

std::ptrdiff_t MultipartEntry::Find(std::string_view pattern) const {
  if (rawLength_ <= pattern.size()) return -1;
  const void* hit = memmem(raw_, rawLength_ - 1, pattern.data(), pattern.size());
  return hit ? static_cast<const BYTE*>(hit) - raw_ : -1;
}

std::string MultipartEntry::TextFrom(std::size_t offset) const {
  const BYTE* begin = raw_ + offset;
  const BYTE* end = raw_ + rawLength_;
  const BYTE* stop = std::find_if(begin, end, [](BYTE b) { return b == '"' || b == 0; });
  return std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(stop - begin));
}

}  // namespace norva::parcel
