// Text between Duktape strings and the host's UTF-16 and UTF-8.
#include "js_text.h"

#include <norva/bstr.h>
#include <norva/script/values.h>

#include <duktape.h>

#include <algorithm>

namespace norva::script {
namespace detail {
namespace {

// Pushed once for each invalid lead or sequence, so a bad byte costs one unit of output and
// decoding goes on.
constexpr char16_t kReplacement = 0xFFFD;

// ASCII bytes read the same in UTF-8 and CESU-8, so an all-ASCII string can cross either way
// unchanged; an empty view counts as ASCII.
bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The length of the sequence a lead byte starts and the bits it carries;
// 0 for a byte that starts none.
int SequenceLength(unsigned char lead, char32_t* bits) {
  // The top bits of the lead pick the length: 0xE2 matches 1110xxxx, giving 3 with bits 0x2.
  // Continuation bytes (10xxxxxx) and bytes from 0xF8 up match nothing.
  if ((lead & 0xE0) == 0xC0) {
    *bits = lead & 0x1F;
    return 2;
  }
  if ((lead & 0xF0) == 0xE0) {
    *bits = lead & 0x0F;
    return 3;
  }
  if ((lead & 0xF8) == 0xF0) {
    *bits = lead & 0x07;
    return 4;
  }
  return 0;
}

}  // namespace

std::u16string DecodeCesu8(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  // A valid sequence advances by its length; an invalid one advances a single byte, so the next
  // byte is tried as a new lead.
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      text.push_back(lead);
      ++i;
      continue;
    }
    char32_t code = 0;
    const int length = SequenceLength(lead, &code);
    // A sequence cut off by the end of the input is invalid as a whole.
    bool valid = length > 0 && i + length <= bytes.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid || code > 0x10FFFF) {
      text.push_back(kReplacement);
      ++i;
      continue;
    }
    // Only 4-byte sequences reach past the BMP and are split here: U+1F600 less 0x10000 is 0xF600,
    // giving 0xD83D and 0xDE00. A CESU-8 pair arrives as two 3-byte sequences, each a surrogate
    // pushed as is below, so both forms end as the same units.
    if (code >= 0x10000) {
      code -= 0x10000;
      text.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return text;
}

std::string EncodeCesu8(std::u16string_view text) {
  std::string bytes;
  // At most 3 bytes per unit, since no unit gets a 4-byte form.
  bytes.reserve(text.size() * 3);
  for (const char16_t unit : text) {
    if (unit < 0x80) {
      bytes.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | (unit >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xE0 | (unit >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  return bytes;
}

}  // namespace detail

namespace {

std::string_view StringAt(duk_context* ctx, duk_idx_t index) {
  // Symbols pass duk_is_string, so they are excluded; they and non-string values read as empty.
  if (!duk_is_string(ctx, index) || duk_is_symbol(ctx, index)) return {};
  duk_size_t length = 0;
  const char* bytes = duk_get_lstring(ctx, index, &length);
  return bytes ? std::string_view(bytes, length) : std::string_view();
}

}  // namespace

std::u16string StringToUtf16(duk_context* ctx, duk_idx_t index) { return detail::DecodeCesu8(StringAt(ctx, index)); }

std::string StringToUtf8(duk_context* ctx, duk_idx_t index) {
  const std::string_view bytes = StringAt(ctx, index);
  if (detail::IsAscii(bytes)) return std::string(bytes);
  return Utf16ToUtf8(detail::DecodeCesu8(bytes));
}

void PushUtf16(duk_context* ctx, std::u16string_view text) {
  const std::string bytes = detail::EncodeCesu8(text);
  duk_push_lstring(ctx, bytes.data(), bytes.size());
}

void PushUtf8(duk_context* ctx, std::string_view text) {
  if (detail::IsAscii(text)) {
    duk_push_lstring(ctx, text.data(), text.size());
    return;
  }
  // Going through UTF-16 turns each 4-byte UTF-8 character into a surrogate pair, which
  // EncodeCesu8 writes as two 3-byte sequences.
  PushUtf16(ctx, Utf8ToUtf16(text));
}

}  // namespace norva::script
