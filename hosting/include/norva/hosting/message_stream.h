// Memory streams made from bytes, optionally base64-encoded on the way in.
#pragma once

#include <norva/interfaces.h>

namespace norva::hosting {

// Input bytes per base64 block: 57 × 80, so a full block encodes to exactly
// 80 lines of 76 characters, each ending in CR LF.
inline constexpr ULONG kBase64BlockBytes = 4560;
// Characters a full block encodes to.
inline constexpr ULONG kBase64BlockChars = 80 * (76 + 2);

// Encodes count bytes: lines of 76 characters, each complete line followed
// by CR LF, a last shorter line without; a padded last group follows
// directly. *length holds the room of output on entry and the characters
// written on return. False for a null argument or too little room.
bool Base64Block(const BYTE* bytes, ULONG count, char* output, ULONG* length);

// A new memory stream holding the bytes (or their base64 text), positioned
// at its start. A null or non-null-on-entry out-pointer gives E_INVALIDARG.
HRESULT CreateMessageStream(const BYTE* bytes, ULONG count, IStream** stream, bool base64);

}  // namespace norva::hosting
