// HTML and URL encoding.
#include "web_encoding.h"

namespace norva::serve {
namespace {

// Only declared; the two specializations below cover char16_t and char.
template <class Char>
std::basic_string_view<Char> ReferenceOf(Char c);

template <>
std::u16string_view ReferenceOf(char16_t c) {
  switch (c) {
    case u'&':
      return u"&amp;";
    case u'<':
      return u"&lt;";
    case u'>':
      return u"&gt;";
    case u'"':
      return u"&quot;";
    case u'\'':
      return u"&#39;";
    default:
      // An empty reference tells Encode to copy the character unchanged.
      return {};
  }
}

template <>
std::string_view ReferenceOf(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return {};
  }
}

// Reserves the input size as a lower bound, because references only make the text longer: "a<b"
// becomes "a&lt;b".
template <class Char>
std::basic_string<Char> Encode(std::basic_string_view<Char> text) {
  std::basic_string<Char> encoded;
  encoded.reserve(text.size());
  for (Char c : text) {
    const auto reference = ReferenceOf(c);
    if (reference.empty())
      encoded.push_back(c);
    else
      encoded.append(reference);
  }
  return encoded;
}

// Only these ASCII bytes are copied as they are. Every byte of 0x80 or above is escaped, so each
// UTF-8 byte is escaped separately.
bool StaysAsItIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

}  // namespace

std::u16string HtmlEncode(std::u16string_view text) { return Encode(text); }
// Works byte by byte. Multibyte UTF-8 sequences contain only bytes of 0x80 or above, so they never
// match a special character and pass through intact.
std::string HtmlEncode(std::string_view utf8) { return Encode(utf8); }

// Example: "a b/é" gives "a+b%2F%C3%A9", with one %XX for each UTF-8 byte of é.
std::string UrlEncode(std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(bytes.size());
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (StaysAsItIs(c)) {
      encoded.push_back(byte);
    } else if (c == ' ') {
      encoded.push_back('+');
    } else {
      encoded.push_back('%');
      // High nibble first, then low nibble: '/' (0x2F) becomes "%2F".
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 0xF]);
    }
  }
  return encoded;
}

}  // namespace norva::serve
