// Conversions between multi-byte text in a Windows code page and UTF-16, with
// the Win32 calling conventions, plus the system and per-thread ANSI code page.
//
// Supported code pages: 65001 (UTF-8); the Windows ANSI pages 874, 1250-1258,
// 932 (Shift-JIS), 936 (GBK), 949 (Unified Hangul), 950 (Big5); 20127
// (US-ASCII), 20866 (KOI8-R), 21866 (KOI8-U), 28591-28599, 28603 and 28605
// (ISO-8859-x), 50220 (ISO-2022-JP), 51932 (EUC-JP), 51949 (EUC-KR) and
// 54936 (GB18030). CP_ACP and CP_OEMCP name the system ANSI code page,
// CP_THREAD_ACP the calling thread's one.
#pragma once

#include <norva/types.h>

#include <string>
#include <string_view>

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x1;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

// Decodes byteCount bytes (-1: up to and including the terminating NUL) into
// UTF-16. Returns the number of UTF-16 units written, or the number needed when
// wideCount is 0; returns 0 and sets the last error on failure:
// ERROR_INVALID_PARAMETER (bad arguments or code page), ERROR_INVALID_FLAGS,
// ERROR_INSUFFICIENT_BUFFER, ERROR_NO_UNICODE_TRANSLATION (an invalid sequence
// under MB_ERR_INVALID_CHARS). Without that flag an invalid sequence becomes
// U+FFFD (or the code page's substitute character).
NORVA_API int MultiByteToWideChar(UINT codePage, DWORD flags, const char* bytes, int byteCount, WCHAR* wide,
                                  int wideCount);

// Encodes wideCount UTF-16 units (-1: up to and including the terminating NUL).
// Returns the number of bytes written, or needed when byteCount is 0; 0 and the
// last error on failure, as above. A character the code page cannot represent
// becomes the first byte of defaultChar ('?' when null) and sets
// *usedDefaultChar. Best-fit substitutes (a similar-looking character) are used
// unless WC_NO_BEST_FIT_CHARS is given. For UTF-8 every character is
// representable: a lone surrogate becomes U+FFFD's bytes, or fails with
// ERROR_NO_UNICODE_TRANSLATION under WC_ERR_INVALID_CHARS, and defaultChar is
// not used (*usedDefaultChar is set FALSE).
NORVA_API int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideCount, char* bytes,
                                  int byteCount, const char* defaultChar, BOOL* usedDefaultChar);

// The system ANSI code page: the environment variable NORVA_ACP, read once per
// process; 65001 when it is unset or names an unsupported code page.
NORVA_API UINT GetACP();

namespace norva {

// The calling thread's ANSI code page (CP_THREAD_ACP): the system one unless
// the thread chose another.
NORVA_API UINT ThreadAnsiCodePage();

// Sets the calling thread's ANSI code page; CP_ACP (or CP_OEMCP) makes the
// thread follow the system one again. An unsupported code page, or
// CP_THREAD_ACP, leaves the setting unchanged.
NORVA_API void SetThreadAnsiCodePage(UINT codePage);

// True for a code page the conversions accept, including CP_ACP, CP_OEMCP and
// CP_THREAD_ACP.
NORVA_API bool IsSupportedCodePage(UINT codePage);

// Replaces the system ANSI code page for the rest of the process; 0 or an
// unsupported code page goes back to the one from the environment.
NORVA_API void SetSystemAnsiCodePageForTesting(UINT codePage);

// Whole-string forms of the two conversions, for callers that hold the text in
// standard strings. They return a Win32 error code (0 on success) and accept the
// same flags; empty input gives empty output.
NORVA_API DWORD DecodeCodePage(UINT codePage, std::string_view bytes, std::u16string* text, DWORD flags = 0);
NORVA_API DWORD EncodeCodePage(UINT codePage, std::u16string_view text, std::string* bytes, DWORD flags = 0,
                               bool* usedDefaultChar = nullptr);

}  // namespace norva
