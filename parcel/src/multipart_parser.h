// The multipart/form-data parser: holds one copy of the posted body, takes
// the body's first line as the delimiter and cuts the body at every later
// occurrence of it into parts (MultipartEntry). It never reads the request's
// Content-Type or boundary and interprets nothing of the part headers but
// the name, file name and MacBinary markers and the blank line that ends
// them.
#pragma once

#include "byte_block.h"
#include "multipart_entry.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norva::parcel {

class MultipartParser {
 public:
  // Bodies from this size on are held in a mapping instead of on the heap.
  static constexpr std::size_t kMapThreshold = 0xFFFE;
  // The longest first line the delimiter may come from.
  static constexpr std::size_t kMaxDelimiterLength = 255;
  // Delimiters that begin with this many dashes are searched by a fast scan.
  static constexpr std::size_t kDashRun = 29;

  // Forgets parts, delimiter and body.
  void Reset();
  // Resets, then makes room for a body of size bytes. E_OUTOFMEMORY.
  HRESULT Allocate(ULONG size);
  // Copies count bytes after those already present; false, copying nothing,
  // when they would not fit the size given to Allocate.
  bool Append(const BYTE* bytes, ULONG count);
  // Takes the first line as the delimiter and splits the body. Parts of an
  // earlier Parse are deleted first. E_UPLOAD_MALFORMED_BODY without a
  // first line, E_UPLOAD_DATA_TOO_LONG when it is longer than
  // kMaxDelimiterLength, E_OUTOFMEMORY; a body with fewer than two
  // delimiters succeeds with no parts.
  HRESULT Parse();

  // Makes text (up to its zero byte) the delimiter. E_POINTER for no text,
  // E_UPLOAD_MALFORMED_BODY for an empty one, E_OUTOFMEMORY.
  HRESULT SetDelimiter(const char* text);
  const std::string& Delimiter() const { return delimiter_; }
  // Whether the delimiter begins with kDashRun dashes.
  bool UsesDashScan() const { return dashScan_; }
  // The offset of the first delimiter in bytes[start, length) that is
  // followed by at least one more byte, or -1.
  std::ptrdiff_t FindDelimiter(const BYTE* bytes, std::size_t length, std::size_t start) const;

  // The parts whose header was complete, in body order. Their content
  // stays valid until the next Reset, Allocate or Parse.
  const std::vector<const MultipartEntry*>& Parts() const { return parts_; }

  const BYTE* Body() const { return body_.Data(); }
  std::size_t BodyLength() const { return length_; }
  bool BodyIsMapped() const { return body_.IsMapped(); }

 private:
  HRESULT AssignDelimiter(std::string_view text);
  HRESULT Split(const BYTE* body, std::size_t length);
  void AddPart(int index, const BYTE* raw, std::size_t length);
  void ClearParts();
  std::ptrdiff_t DashScan(const BYTE* bytes, std::size_t length, std::size_t start) const;
  std::ptrdiff_t FirstByteScan(const BYTE* bytes, std::size_t length, std::size_t start) const;

  std::vector<const MultipartEntry*> parts_;
  std::vector<std::unique_ptr<MultipartEntry>> owned_;
  std::string delimiter_;
  bool dashScan_ = false;
  ByteBlock body_;
  ULONG capacity_ = 0;
  ULONG length_ = 0;
};

}  // namespace norva::parcel
