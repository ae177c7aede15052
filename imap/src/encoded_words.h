// Decoding of RFC 2047 encoded words ("=?charset?B?payload?=" and
// "=?charset?Q?payload?=") in the header values that the mail list reads
// itself (From, Subject). The decoded bytes are not converted: the charset
// named in a word is skipped, and the caller converts the whole result with
// one code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norva::imap {

// The longest encoded word taken, counted from its "=?" to the "?" of its
// closing "?=".
inline constexpr std::size_t kMaxEncodedWordLength = 256;

// Decodes one word given without its "=?" and "?=": charset "?" letter "?"
// payload. The letter is B or Q (either case); the payload must hold at
// least one byte. Appends the decoded bytes; false when the word does not
// have that form or its payload does not decode (the output is then as it
// was).
bool DecodeWordPayload(std::string_view word, std::string* output);

// Replaces the encoded words of a header value by their decoded bytes. The
// text ends at its first zero byte. Text around and between the words,
// white space between adjacent words included, is kept as it is; a word that
// does not decode is kept as it is, unless nothing came before it, in which
// case the whole value is given up. The search stops at the first "=?" that
// does not open a complete word of at most 256 characters, and the rest is
// kept. The result ends at its first zero byte (a decoded zero byte ends it).
// Absent when the value holds no word that was taken, or the value was given
// up: the caller then uses the raw text.
std::optional<std::string> DecodeEncodedWords(std::string_view text);

}  // namespace norva::imap
