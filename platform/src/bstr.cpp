// BSTR allocation: a 4-byte byte count, the UTF-16 text, then a NUL unit.
#include <norva/bstr.h>

#include "utf8_codec.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The byte count sits just before the text; Block steps back over it to reach the address malloc
// returned.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// Leaves room for the prefix and the terminator within 32 bits.
constexpr std::size_t kMaxBytes = std::numeric_limits<std::uint32_t>::max() - 16;

char* Block(BSTR text) { return reinterpret_cast<char*>(text) - kPrefix; }

// The returned pointer is the text past the prefix, which is what callers hold and what
// SysFreeString steps back from.
BSTR AllocateBytes(const void* data, std::size_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  // kMaxBytes guarantees the count fits in the 32-bit prefix.
  auto count = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &count, kPrefix);
  char* text = block + kPrefix;
  if (data) {
    std::memcpy(text, data, bytes);
  } else {
    // Null data gives a zero-filled string of the requested length.
    std::memset(text, 0, bytes);
  }
  // A byte-length string may end in the middle of a unit: terminate after it.
  std::memset(text + bytes, 0, sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(text);
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  return AllocateBytes(text, static_cast<std::size_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return AllocateBytes(bytes, length); }

BOOL SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT length) {
  if (!target) return FALSE;
  // The new string is built before the old one is freed, so text may point into *target; on
  // failure *target is left as it was.
  BSTR fresh = SysAllocStringLen(text, length);
  if (!fresh) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

void SysFreeString(BSTR text) {
  if (text) std::free(Block(text));
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t count;
  std::memcpy(&count, Block(text), kPrefix);
  return count;
}

// An odd byte length is rounded down: a 3-byte string from SysAllocStringByteLen has length 1.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

namespace norva {

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  codepage::DecodeUtf8(text, false, &out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  codepage::EncodeUtf8(text, false, &out);
  return out;
}

}  // namespace norva
