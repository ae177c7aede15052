// The table of code pages the conversions support and how each is converted.
#pragma once

#include <norva/types.h>

#include <span>

namespace norva::codepage {

// A byte that Windows decodes on its own although the converter's table leaves
// it undefined, and the character it stands for (mapped back when encoding).
struct ExtraByteMapping {
  unsigned char byte;
  char16_t unit;
};

struct CodePageEntry {
  UINT codePage;
  // The ICU converter's name; null for UTF-8, which has a codec of its own.
  const char* converterName;
  std::span<const ExtraByteMapping> extraBytes;
};

// The entry of a concrete code page whose converter is available; null for
// pseudo code pages (CP_ACP etc.) and unsupported ones.
const CodePageEntry* FindCodePage(UINT codePage);

}  // namespace norva::codepage
