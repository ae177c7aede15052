// One part of a multipart/form-data body: a view of its raw bytes inside the
// parser's copy of the body (from its own opening delimiter up to the next
// delimiter), where its content lies, and the field and client file names
// found in it.
#pragma once

#include <norva/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace norva::parcel {

class MultipartEntry {
 public:
  explicit MultipartEntry(int index) : index_(index) {}

  // Reads the part from raw[0, length), which must outlive the entry. False
  // when the blank line that ends the header is missing: such a part has no
  // content and no names.
  bool Load(const BYTE* raw, std::size_t length);

  const BYTE* Data() const { return raw_ + contentStart_; }
  std::size_t DataLength() const { return contentLength_; }
  // The text after name=" in the part, or the part's index in decimal.
  const std::string& Name() const { return name_; }
  // The text after filename=" in the part; empty for plain fields.
  const std::string& ClientFileName() const { return clientFileName_; }
  bool IsFile() const { return !clientFileName_.empty(); }
  // The part's position in the body, counted from 0.
  int Index() const { return index_; }

 private:
  // Offset of the first occurrence of pattern that ends before the last raw
  // byte, or -1.
  std::ptrdiff_t Find(std::string_view pattern) const;
  // The text from offset up to the next double quote or zero byte, or to
  // the end of the raw bytes.
  std::string TextFrom(std::size_t offset) const;

  const BYTE* raw_ = nullptr;
  std::size_t rawLength_ = 0;
  std::size_t contentStart_ = 0;
  std::size_t contentLength_ = 0;
  std::string name_;
  std::string clientFileName_;
  int index_;
};

}  // namespace norva::parcel
