// The two decodings of an encoded word's payload: base64 (the B encoding) and
// quoted-printable with "_" for a space (the Q encoding). Both append the
// decoded bytes to an output string; neither ever produces more bytes than
// it reads.
#pragma once

#include <string>
#include <string_view>

namespace norva::imap {

// Base64 that skips every byte outside the alphabet ("=" padding, white
// space and bytes of 0x80 and above included) without counting it. Each
// group of four alphabet characters gives three bytes; a last group of n
// characters gives the top ⌊6n/8⌋ bytes of its bits. False only for a null
// output.
bool Base64Decode(std::string_view text, std::string* output);

// "=" followed by a letter or digit: the next two bytes read as a
// hexadecimal number (the value of their hexadecimal prefix, 0 when there is
// none), three bytes consumed. "=" CR LF: a soft line break. Other CR and LF
// bytes are dropped, "_" becomes a space, every other byte passes unchanged.
// False, with the output as it was, for a null output, an "=" at the end or
// an "=" followed by anything else.
bool QuotedPrintableDecode(std::string_view text, std::string* output);

}  // namespace norva::imap
