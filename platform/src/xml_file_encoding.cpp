// Decoding XML bytes to UTF-8: UTF-8 and UTF-16 are recognised by their byte
// order mark or by how "<?" is spelt; other encodings are read from the XML
// declaration and converted by ICU.
#include "xml_file_encoding.h"

#include <norva/bstr.h>
#include <norva/xml.h>
#include <unicode/ucnv.h>

#include <memory>

namespace norva::xml {
namespace {

// Used as the unique_ptr deleter, so the converter is closed on every return path of
// ConvertWithIcu.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Pairs bytes into UTF-16 units, and an odd trailing byte is dropped. For example, little-endian
// 3C 00 gives unit 0x003C, while big-endian takes the first byte as the high half.
std::u16string Utf16FromBytes(std::string_view bytes, bool bigEndian) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    text.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
  return text;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case is folded only for ASCII letters, so "utf-8" matches "UTF-8" and any other byte must match
// exactly.
bool SameAsciiName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// The value of encoding="..." in a leading XML declaration; empty when none.
std::string_view DeclaredEncoding(std::string_view bytes) {
  // The declaration must start at byte 0. The search stops at "?>", or covers the whole input when
  // there is none. The closing quote must match the opening one: encoding='ISO-8859-1' yields
  // ISO-8859-1.
  if (bytes.substr(0, 5) != "<?xml") return {};
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  std::size_t position = declaration.find("encoding");
  if (position == std::string_view::npos) return {};
  position = declaration.find_first_of("\"'", position);
  if (position == std::string_view::npos) return {};
  const std::size_t end = declaration.find(declaration[position], position + 1);
  if (end == std::string_view::npos) return {};
  return declaration.substr(position + 1, end - position - 1);
}

bool ConvertWithIcu(std::string_view bytes, std::string_view encoding, std::string* text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(std::string(encoding).c_str(), &status));
  if (U_FAILURE(status)) return false;
  // The buffer allows two UTF-16 units per input byte plus one. An overflow or an unknown
  // converter name makes the function return false.
  std::u16string wide(bytes.size() * 2 + 1, u'\0');
  const int32_t length = ucnv_toUChars(converter.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                                       static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return false;
  wide.resize(static_cast<std::size_t>(length));
  *text = Utf16ToUtf8(wide);
  return true;
}

}  // namespace

bool DecodeXmlBytes(std::string_view bytes, std::string* text, ParseFailure* failure) {
  // The two byte order marks are stripped before decoding. The BOM-less forms below keep every
  // byte, because "<" is part of the text.
  if (bytes.substr(0, 2) == "\xFF\xFE") {
    *text = Utf16ToUtf8(Utf16FromBytes(bytes.substr(2), false));
    return true;
  }
  if (bytes.substr(0, 2) == "\xFE\xFF") {
    *text = Utf16ToUtf8(Utf16FromBytes(bytes.substr(2), true));
    return true;
  }
  if (bytes.substr(0, 4) == std::string_view("<\0?\0", 4)) {
    *text = Utf16ToUtf8(Utf16FromBytes(bytes, false));
    return true;
  }
  if (bytes.substr(0, 4) == std::string_view("\0<\0?", 4)) {
    *text = Utf16ToUtf8(Utf16FromBytes(bytes, true));
    return true;
  }
  // Bytes that spell "<?xml" in one byte per character are not UTF-16,
  // whatever the declaration says.
  const std::string_view encoding = DeclaredEncoding(bytes);
  if (encoding.empty() || SameAsciiName(encoding, "UTF-8") || SameAsciiName(encoding, "UTF8") ||
      SameAsciiName(encoding.substr(0, 6), "UTF-16") || bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    // The bytes are taken unchanged, including a leading UTF-8 byte order mark if present.
    text->assign(bytes);
    return true;
  }
  // When ICU cannot convert, the failure position is where the encoding name first occurs in the
  // bytes.
  if (ConvertWithIcu(bytes, encoding, text)) return true;
  *failure = FailureAt(bytes, bytes.find(encoding), kXmlNotWellFormed,
                       u"The encoding '" + Utf8ToUtf16(encoding) + u"' is not supported.");
  return false;
}

}  // namespace norva::xml
