// UTF-8 one code point at a time: the single decoder and encoder behind the
// code-page layer, the runtime's own text conversions, the registry file and
// the XML writer.
#pragma once

#include <string>
#include <string_view>

namespace norva::utf8 {

inline constexpr char32_t kBadSequence = 0xFFFFFFFF;

// Decodes the code point at text[*position] and advances past it. An
// ill-formed sequence (overlong, an encoded surrogate, beyond U+10FFFF,
// truncated) gives kBadSequence and advances past its longest well-formed
// prefix, at least one byte, which is how replacement characters are counted.
char32_t NextCodePoint(std::string_view text, std::size_t* position);

void AppendUtf8(std::string* out, char32_t codePoint);
void AppendUtf16(std::u16string* out, char32_t codePoint);

}  // namespace norva::utf8
