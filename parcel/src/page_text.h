// The upload object's text conversions: the calling thread's ANSI code page
// for the posted body and the page's settings, the system ANSI code page for
// texts on the file system's side.
#pragma once

#include <norva/bstr.h>

#include <string>
#include <string_view>

namespace norva::parcel {

// Decodes bytes (empty gives empty); a failure is the system error.
HRESULT FromThreadCodePage(std::string_view bytes, std::u16string* text);

// Encodes text (empty gives empty); a failure is the system error.
HRESULT ToThreadCodePage(std::u16string_view text, std::string* bytes);

// Encodes a non-empty text with the system code page (as a byte string);
// a failure is the system error.
HRESULT ToSystemCodePage(BSTR text, std::string* bytes);

}  // namespace norva::parcel
