// UTF-8 one code point at a time.
#include "utf8.h"

namespace norva::utf8 {
namespace {

// The length of the sequence a lead byte starts (0: not a lead byte) and the
// range its second byte must fall in, which excludes overlong forms,
// surrogates and values above U+10FFFF.
struct LeadByte {
  // 0 marks a byte that cannot lead a sequence: continuation bytes, 0xC0, 0xC1, and 0xF5 and
  // above.
  int length;
  unsigned char secondMin;
  unsigned char secondMax;
};

LeadByte DescribeLead(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  // 0xE0 and 0xF0 raise the floor of the second byte to reject overlong forms; 0xED caps it to
  // reject surrogates, and 0xF4 caps it to stay at or below U+10FFFF.
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

// Requires *position < text.size(). The position passes the lead before any check, so a bad lead
// consumes exactly one byte, and it moves past a continuation byte only once that byte is
// accepted.
char32_t NextCodePoint(std::string_view text, std::size_t* position) {
  const std::size_t start = *position;
  const auto lead = static_cast<unsigned char>(text[start]);
  *position = start + 1;
  if (lead < 0x80) return lead;
  const LeadByte shape = DescribeLead(lead);
  if (shape.length == 0) return kBadSequence;
  // The lead keeps its payload bits through mask 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // Example E2 82 AC: 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
  char32_t value = lead & (0xFF >> (shape.length + 1));
  for (int i = 1; i < shape.length; ++i) {
    if (*position >= text.size()) return kBadSequence;
    const auto next = static_cast<unsigned char>(text[*position]);
    const bool inRange = i == 1 ? next >= shape.secondMin && next <= shape.secondMax : (next & 0xC0) == 0x80;
    if (!inRange) return kBadSequence;
    value = (value << 6) | (next & 0x3F);
    ++*position;
  }
  return value;
}

void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(std::u16string* out, char32_t c) {
  if (c < 0x10000) {
    out->push_back(static_cast<char16_t>(c));
    return;
  }
  // Example U+1F600: subtracting leaves 0xF600, so the high unit is D800 + 0x3D = D83D and the low
  // unit is DC00 + 0x200 = DE00.
  c -= 0x10000;
  out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

}  // namespace norva::utf8
