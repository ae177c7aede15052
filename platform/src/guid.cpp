// GUID text forms and creation.
#include <norva/guid.h>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace norva {
namespace {

// Returns -1 for any non-hex character, so the caller needs one negative check per digit pair.
int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <class CharT>
std::optional<GUID> ParseGuidText(std::basic_string_view<CharT> text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}') return std::nullopt;
  std::uint8_t bytes[16];
  std::size_t pos = 1;
  int byteIndex = 0;
  // The counts are bytes of two hex digits each, giving groups of 8, 4, 4, 4 and 12 digits. The
  // size check above keeps every index inside the text.
  for (int group : {4, 2, 2, 2, 6}) {
    for (int i = 0; i < group; ++i) {
      int hi = HexValue(static_cast<char32_t>(text[pos]));
      int lo = HexValue(static_cast<char32_t>(text[pos + 1]));
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes[byteIndex++] = static_cast<std::uint8_t>(hi * 16 + lo);
      pos += 2;
    }
    // Only the final group has no dash after it. There pos lands on the closing brace, which the
    // size test has already checked.
    if (byteIndex < 16) {
      if (text[pos] != '-') return std::nullopt;
      ++pos;
    }
  }
  GUID g{};
  // The digits are read big-endian. For example "{00112233-4455-6677-8899-AABBCCDDEEFF}" gives
  // Data1 0x00112233, Data2 0x4455, Data3 0x6677 and Data4 bytes 88 99 AA BB CC DD EE FF.
  g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, 8);
  return g;
}

}  // namespace

std::optional<GUID> ParseGuid(std::u16string_view text) { return ParseGuidText(text); }
std::optional<GUID> ParseGuid(std::string_view text) { return ParseGuidText(text); }

std::string FormatGuidUtf8(REFGUID g) {
  char buffer[kGuidTextLength + 1];
  // The format uses uppercase digits. Data4[0] and Data4[1] form the fourth group, and the
  // remaining six bytes form the fifth.
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return buffer;
}

std::u16string FormatGuid(REFGUID guid) {
  std::string text = FormatGuidUtf8(guid);
  // The formatted text is pure ASCII, so widening each char by value gives the same UTF-16 text.
  return std::u16string(text.begin(), text.end());
}

}  // namespace norva

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  std::uint8_t bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may fill fewer bytes than asked or be interrupted, so the loop continues until all
    // 16 bytes are filled. EINTR retries, and any other failure becomes an HRESULT wrapping
    // ERROR_NOT_ENOUGH_MEMORY.
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
    }
    filled += static_cast<std::size_t>(got);
  }
  // After these masks, the third group always starts with 4, and the fourth group starts with 8,
  // 9, A or B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The fields read as the text shows them: the version is the first digit
  // of the third group, the variant the first of the fourth.
  guid->Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
                bytes[3];
  guid->Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  guid->Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(guid->Data4, bytes + 8, 8);
  return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity) {
  // capacity counts OLECHARs including the terminator. A smaller buffer gets 0 and is left
  // untouched.
  if (!buffer || capacity < static_cast<int>(kGuidTextLength + 1)) return 0;
  std::u16string text = norva::FormatGuid(guid);
  // Copies the terminator as well, and the return value counts it.
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
  return static_cast<int>(text.size() + 1);
}

namespace {
HRESULT GuidFromText(LPCOLESTR text, GUID* guid) {
  if (!text || !guid) return E_INVALIDARG;
  auto parsed = norva::ParseGuid(std::u16string_view(text));
  // Any malformed text, including a missing brace or lowercase-free variants of the wrong length,
  // gives CO_E_CLASSSTRING and leaves *guid unchanged.
  if (!parsed) return CO_E_CLASSSTRING;
  *guid = *parsed;
  return S_OK;
}
}  // namespace

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) { return GuidFromText(text, clsid); }
HRESULT IIDFromString(LPCOLESTR text, IID* iid) { return GuidFromText(text, iid); }
