// Conversions through ICU converters for the code pages other than UTF-8.
#pragma once

#include "code_page_registry.h"

#include <string>
#include <string_view>

namespace norva::codepage {

// An undecodable sequence becomes the converter's substitute character, or the
// conversion fails with ERROR_NO_UNICODE_TRANSLATION when failOnInvalid is set.
DWORD DecodeWithIcu(const CodePageEntry& entry, std::string_view bytes, bool failOnInvalid, std::u16string* text);

struct EncodeOptions {
  bool bestFit = true;     // use the converter's one-way (similar character) mappings
  char defaultChar = '?';  // written for a character the code page lacks
};

// Sets *usedDefaultChar when some character had to be replaced by defaultChar.
DWORD EncodeWithIcu(const CodePageEntry& entry, std::u16string_view text, const EncodeOptions& options,
                    std::string* bytes, bool* usedDefaultChar);

}  // namespace norva::codepage
