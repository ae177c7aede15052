// The Win32 conversion entry points: argument checking, code page resolution,
// the buffer protocol (size query, too-small buffer) and the last error.
#include <norva/codepage.h>
#include <norva/last_error.h>

#include "ansi_code_page.h"
#include "code_page_registry.h"
#include "icu_codec.h"
#include "utf8_codec.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

using norva::codepage::CodePageEntry;

// Any flag outside these sets fails with ERROR_INVALID_FLAGS before the code page is resolved.
constexpr DWORD kDecodeFlags = MB_PRECOMPOSED | MB_ERR_INVALID_CHARS;
constexpr DWORD kEncodeFlags = WC_ERR_INVALID_CHARS | WC_NO_BEST_FIT_CHARS;

// 0 is the failure result of both Win32 entry points; the reason goes to the thread's last error.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

const CodePageEntry* ResolveEntry(UINT codePage) {
  // Pseudo code pages are resolved first, so CP_THREAD_ACP finds the calling thread's own code
  // page entry.
  return norva::codepage::FindCodePage(norva::codepage::ResolveCodePage(codePage));
}

DWORD Decode(const CodePageEntry& entry, std::string_view bytes, DWORD flags, std::u16string* text) {
  // Without MB_ERR_INVALID_CHARS the codec is not asked to fail on invalid input.
  bool failOnInvalid = (flags & MB_ERR_INVALID_CHARS) != 0;
  if (entry.converterName == nullptr) return norva::codepage::DecodeUtf8(bytes, failOnInvalid, text);
  return norva::codepage::DecodeWithIcu(entry, bytes, failOnInvalid, text);
}

DWORD Encode(const CodePageEntry& entry, std::u16string_view text, DWORD flags, const char* defaultChar,
             std::string* bytes, bool* usedDefaultChar) {
  *usedDefaultChar = false;
  if (entry.converterName == nullptr) {
    return norva::codepage::EncodeUtf8(text, (flags & WC_ERR_INVALID_CHARS) != 0, bytes);
  }
  // Only UTF-8 can tell a lone surrogate apart; elsewhere it is one more
  // character the code page lacks.
  if (flags & WC_ERR_INVALID_CHARS) return ERROR_INVALID_FLAGS;
  norva::codepage::EncodeOptions options;
  // Best-fit mapping stays on unless the caller sets WC_NO_BEST_FIT_CHARS.
  options.bestFit = (flags & WC_NO_BEST_FIT_CHARS) == 0;
  // Only the first byte of the caller's default character is used.
  if (defaultChar != nullptr) options.defaultChar = defaultChar[0];
  return norva::codepage::EncodeWithIcu(entry, text, options, bytes, usedDefaultChar);
}

template <class Unit>
int CopyOut(const std::basic_string<Unit>& result, Unit* out, int outCount) {
  if (result.size() > static_cast<std::size_t>(INT_MAX)) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  auto size = static_cast<int>(result.size());
  // A count of 0 is a size query: the required count comes back, nothing is written, and out may
  // be null.
  if (outCount == 0) return size;
  // A 5-unit result with a 3-unit buffer fails with ERROR_INSUFFICIENT_BUFFER and writes nothing.
  if (size > outCount) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(out, result.data(), result.size() * sizeof(Unit));
  return size;
}

std::size_t InputLength(const char* bytes, int count) {
  // -1 means NUL-terminated, and the terminator is counted: "ab" gives 3, so the output gets its
  // own terminator.
  return count == -1 ? std::strlen(bytes) + 1 : static_cast<std::size_t>(count);
}

std::size_t InputLength(const WCHAR* text, int count) {
  if (count != -1) return static_cast<std::size_t>(count);
  return std::char_traits<WCHAR>::length(text) + 1;
}

// UTF-8 needs no intermediate string: one pass measures, the next writes
// straight into the caller's buffer.
int DecodeUtf8Directly(std::string_view input, DWORD flags, WCHAR* wide, int wideCount) {
  DWORD error = ERROR_SUCCESS;
  const std::size_t units =
      norva::codepage::MeasureUtf8Decoding(input, (flags & MB_ERR_INVALID_CHARS) != 0, &error);
  // In strict mode an invalid sequence fails in the measuring pass, before anything is written.
  if (error != ERROR_SUCCESS) return Fail(error);
  if (units > static_cast<std::size_t>(INT_MAX)) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  if (wideCount == 0) return static_cast<int>(units);
  if (units > static_cast<std::size_t>(wideCount)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // Writes exactly the units the measuring pass counted, which the check above proved the buffer
  // can hold.
  norva::codepage::DecodeUtf8Into(input, wide);
  return static_cast<int>(units);
}

int EncodeUtf8Directly(std::u16string_view input, DWORD flags, char* bytes, int byteCount) {
  DWORD error = ERROR_SUCCESS;
  const std::size_t size =
      norva::codepage::MeasureUtf8Encoding(input, (flags & WC_ERR_INVALID_CHARS) != 0, &error);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (size > static_cast<std::size_t>(INT_MAX)) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  if (byteCount == 0) return static_cast<int>(size);
  if (size > static_cast<std::size_t>(byteCount)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  norva::codepage::EncodeUtf8Into(input, bytes);
  return static_cast<int>(size);
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* bytes, int byteCount, WCHAR* wide, int wideCount) {
  // A zero count and counts below -1 are rejected; DecodeCodePage, unlike this, accepts empty
  // input.
  if (bytes == nullptr || byteCount == 0 || byteCount < -1) return Fail(ERROR_INVALID_PARAMETER);
  // A null output buffer is allowed only with a count of 0, the size query.
  if (wideCount < 0 || (wideCount > 0 && wide == nullptr)) return Fail(ERROR_INVALID_PARAMETER);
  if (flags & ~kDecodeFlags) return Fail(ERROR_INVALID_FLAGS);
  const CodePageEntry* entry = ResolveEntry(codePage);
  if (entry == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const std::string_view input(bytes, InputLength(bytes, byteCount));
  // UTF-8 needs neither the intermediate string nor the bad_alloc handler.
  if (entry->converterName == nullptr) return DecodeUtf8Directly(input, flags, wide, wideCount);
  try {
    std::u16string text;
    DWORD error = Decode(*entry, input, flags, &text);
    if (error != ERROR_SUCCESS) return Fail(error);
    return CopyOut(text, wide, wideCount);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideCount, char* bytes, int byteCount,
                        const char* defaultChar, BOOL* usedDefaultChar) {
  if (wide == nullptr || wideCount == 0 || wideCount < -1) return Fail(ERROR_INVALID_PARAMETER);
  if (byteCount < 0 || (byteCount > 0 && bytes == nullptr)) return Fail(ERROR_INVALID_PARAMETER);
  if (flags & ~kEncodeFlags) return Fail(ERROR_INVALID_FLAGS);
  const CodePageEntry* entry = ResolveEntry(codePage);
  if (entry == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string_view input(wide, InputLength(wide, wideCount));
  if (entry->converterName == nullptr) {
    const int result = EncodeUtf8Directly(input, flags, bytes, byteCount);
    // This path never substitutes a default character, so on success the flag is always reported
    // FALSE.
    if (result != 0 && usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
    return result;
  }
  try {
    std::string encoded;
    bool defaulted = false;
    DWORD error = Encode(*entry, input, flags, defaultChar, &encoded, &defaulted);
    if (error != ERROR_SUCCESS) return Fail(error);
    int result = CopyOut(encoded, bytes, byteCount);
    // The flag is written only on success, size queries included.
    if (result != 0 && usedDefaultChar != nullptr) *usedDefaultChar = defaulted ? TRUE : FALSE;
    return result;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

namespace norva {

DWORD DecodeCodePage(UINT codePage, std::string_view bytes, std::u16string* text, DWORD flags) {
  if (text == nullptr) return ERROR_INVALID_PARAMETER;
  if (flags & ~kDecodeFlags) return ERROR_INVALID_FLAGS;
  const CodePageEntry* entry = ResolveEntry(codePage);
  if (entry == nullptr) return ERROR_INVALID_PARAMETER;
  try {
    std::u16string decoded;
    DWORD error = Decode(*entry, bytes, flags, &decoded);
    // text is replaced only on success; on failure the caller's string keeps its contents.
    if (error == ERROR_SUCCESS) *text = std::move(decoded);
    return error;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

DWORD EncodeCodePage(UINT codePage, std::u16string_view text, std::string* bytes, DWORD flags,
                     bool* usedDefaultChar) {
  if (bytes == nullptr) return ERROR_INVALID_PARAMETER;
  if (flags & ~kEncodeFlags) return ERROR_INVALID_FLAGS;
  const CodePageEntry* entry = ResolveEntry(codePage);
  if (entry == nullptr) return ERROR_INVALID_PARAMETER;
  try {
    std::string encoded;
    bool defaulted = false;
    // No default character is passed, so EncodeOptions keeps its own default.
    DWORD error = Encode(*entry, text, flags, nullptr, &encoded, &defaulted);
    if (error != ERROR_SUCCESS) return error;
    *bytes = std::move(encoded);
    if (usedDefaultChar != nullptr) *usedDefaultChar = defaulted;
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace norva
