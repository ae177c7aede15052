// Splitting a posted body at its delimiter.
#include "multipart_parser.h"

#include <norva/parcel/parcel.h>

#include <cstring>
#include <new>

namespace norva::parcel {
namespace {

constexpr const char* kLineBreak = "\r\n";
// The delimiter is followed by a line break (or "--" after the last part).
constexpr std::size_t kAfterDelimiter = 2;

}  // namespace

void MultipartParser::Reset() {
  ClearParts();
  delimiter_.clear();
  dashScan_ = false;
  body_.Release();
  capacity_ = 0;
  length_ = 0;
}

HRESULT MultipartParser::Allocate(ULONG size) {
  Reset();
  HRESULT hr = body_.Obtain(size, kMapThreshold);
  if (FAILED(hr)) return hr;
  capacity_ = size;
  return S_OK;
}

bool MultipartParser::Append(const BYTE* bytes, ULONG count) {
  if (std::size_t{length_} + count > capacity_) return false;
  if (count > 0) std::memcpy(body_.Data() + length_, bytes, count);
  length_ += count;
  return true;
}

HRESULT MultipartParser::Parse() {
  ClearParts();
  if (body_.Empty()) return E_UPLOAD_MALFORMED_BODY;
  // The body is followed by zero bytes, so it reads as text; a zero byte
  // before the first line break means there is no first line.
  const char* text = reinterpret_cast<const char*>(body_.Data());
  const char* lineBreak = std::strstr(text, kLineBreak);
  if (!lineBreak) return E_UPLOAD_MALFORMED_BODY;
  const auto lineLength = static_cast<std::size_t>(lineBreak - text);
  if (lineLength > kMaxDelimiterLength) return E_UPLOAD_DATA_TOO_LONG;
  HRESULT hr = AssignDelimiter(std::string_view(text, lineLength));
  if (FAILED(hr)) return hr;
  if (length_ == 0) return S_OK;
  return Split(body_.Data(), length_);
}

HRESULT MultipartParser::SetDelimiter(const char* text) {
  if (!text) return E_POINTER;
  return AssignDelimiter(text);
}

HRESULT MultipartParser::AssignDelimiter(std::string_view text) {
  delimiter_.clear();
  dashScan_ = false;
  if (text.empty()) return E_UPLOAD_MALFORMED_BODY;
  try {
    delimiter_.assign(text);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  dashScan_ = text.size() >= kDashRun && text.find_first_not_of('-') >= kDashRun;
  return S_OK;
}

std::ptrdiff_t MultipartParser::FindDelimiter(const BYTE* bytes, std::size_t length, std::size_t start) const {
  const std::size_t d = delimiter_.size();
  if (d == 0 || length <= d || start + d >= length) return -1;
  return dashScan_ ? DashScan(bytes, length, start) : FirstByteScan(bytes, length, start);
}

// A delimiter that begins with kDashRun dashes and starts anywhere in
// [a, a + kDashRun) covers byte a + kDashRun - 1 with one of those dashes;
// when neither that byte nor byte a is a dash, the whole window is passed.
std::ptrdiff_t MultipartParser::DashScan(const BYTE* bytes, std::size_t length, std::size_t start) const {
  const std::size_t d = delimiter_.size();
  const auto* delimiter = reinterpret_cast<const BYTE*>(delimiter_.data());
  std::size_t a = start;
  while (a + d < length) {
    if (bytes[a] != '-' && bytes[a + kDashRun - 1] != '-') {
      a += kDashRun;
      continue;
    }
    if (std::memcmp(bytes + a, delimiter, d) == 0) return static_cast<std::ptrdiff_t>(a);
    ++a;
  }
  return -1;
}

// Looks for the delimiter's first byte, then compares the whole delimiter.
std::ptrdiff_t MultipartParser::FirstByteScan(const BYTE* bytes, std::size_t length, std::size_t start) const {
  const std::size_t d = delimiter_.size();
  const auto* delimiter = reinterpret_cast<const BYTE*>(delimiter_.data());
  const std::size_t end = length - d;  // a delimiter must start before this
  std::size_t a = start;
  while (a < end) {
    const void* hit = std::memchr(bytes + a, delimiter[0], end - a);
    if (!hit) return -1;
    a = static_cast<std::size_t>(static_cast<const BYTE*>(hit) - bytes);
    if (std::memcmp(bytes + a, delimiter, d) == 0) return static_cast<std::ptrdiff_t>(a);
    ++a;
  }
  return -1;
}

// Each part runs from its own delimiter up to the next one. The search for
// the second delimiter starts at offset 1, past the one that opens the body;
// the closing delimiter makes no part because none follows it.
HRESULT MultipartParser::Split(const BYTE* body, std::size_t length) {
  ClearParts();
  const std::size_t d = delimiter_.size();
  std::ptrdiff_t found = FindDelimiter(body, length, 1);
  if (found < 0) return S_OK;
  try {
    std::size_t start = 0;
    auto end = static_cast<std::size_t>(found);
    for (int index = 0;; ++index) {
      AddPart(index, body + start, end - start);
      start = end;
      const std::size_t next = end + d + kAfterDelimiter;
      if (next >= length) return S_OK;
      found = FindDelimiter(body + next, length - next, 0);
      if (found < 0) return S_OK;
      end = next + static_cast<std::size_t>(found);
    }
  } catch (const std::bad_alloc&) {
    // A part that cannot be made ends the split with the parts made so far.
    return S_OK;
  }
}

void MultipartParser::AddPart(int index, const BYTE* raw, std::size_t length) {
  owned_.push_back(std::make_unique<MultipartEntry>(index));
  MultipartEntry* part = owned_.back().get();
  if (part->Load(raw, length)) parts_.push_back(part);
}

void MultipartParser::ClearParts() {
  parts_.clear();
  owned_.clear();
}

}  // namespace norva::parcel
