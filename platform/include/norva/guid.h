// GUIDs: the 16-byte identity of classes and interfaces, with the braced,
// upper-case registry text form ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}").
#pragma once

#include <norva/types.h>

#include <optional>
#include <string>
#include <string_view>

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};
inline constexpr std::size_t kGuidTextLength = 38;  // with braces

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

namespace norva {

// Parses "{...}" (braces required, hex digits of either case).
NORVA_API std::optional<GUID> ParseGuid(std::u16string_view text);
NORVA_API std::optional<GUID> ParseGuid(std::string_view text);
// Formats as 38 characters: braces, upper-case hexadecimal.
NORVA_API std::u16string FormatGuid(REFGUID guid);
NORVA_API std::string FormatGuidUtf8(REFGUID guid);

}  // namespace norva

// A new random (version 4) GUID from the kernel's random source.
NORVA_API HRESULT CoCreateGuid(GUID* guid);
// Writes the braced text and its NUL into buffer; returns the characters
// written including the NUL, or 0 when the buffer is too small.
NORVA_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity);
NORVA_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
NORVA_API HRESULT IIDFromString(LPCOLESTR text, IID* iid);
