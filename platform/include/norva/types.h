// Basic automation types with their well-known names and the sizes they have
// on 64-bit Windows (LONG and ULONG are 32 bits wide, unlike Linux's long).
#pragma once

#include <cstddef>
#include <cstdint>

// GCC/Clang attribute giving a declaration default visibility, so functions and classes marked
// NORVA_API are exported from the shared library even when it is built with hidden visibility for
// everything else.
#define NORVA_API __attribute__((visibility("default")))

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = std::int32_t;
using CHAR = char;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using VARTYPE = std::uint16_t;
using DATE = double;
using DISPID = LONG;
using MEMBERID = DISPID;
using LCID = DWORD;

// BOOL's TRUE is 1, whereas VARIANT_TRUE is -1, so the two truth values must not be mixed when
// filling a VARIANT or comparing its boolVal.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
// A distinct 16-bit type, so that the dispatch layer can tell a boolean
// parameter from a SHORT one.
enum VARIANT_BOOL : std::int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };

// Builds an HRESULT constant from its usual unsigned hexadecimal spelling.
constexpr HRESULT MakeHr(std::uint32_t value) { return static_cast<HRESULT>(value); }

// The severity bit of an HRESULT is its sign bit, so success is any value that is not negative:
// S_FALSE (1) counts as success, while E_FAIL, spelled 0x80004005, is negative as a 32-bit integer
// and counts as failure.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// These values have bit 31 set and, like every value spelled 0x8000xxxx, carry facility 0.
inline constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHr(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHr(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005);
inline constexpr HRESULT E_HANDLE = MakeHr(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000E);
// Same value as HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER): 87 is 0x57, giving 0x80070057.
// E_ACCESSDENIED, E_HANDLE and E_OUTOFMEMORY likewise match codes 5, 6 and 14.
inline constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057);
// The CLASS_E_, REGDB_E_ and CO_E_ values spelled 0x8004xxxx have facility 4, FACILITY_ITF, when
// read back with HRESULT_FACILITY.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHr(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHr(0x80040154);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHr(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = MakeHr(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = MakeHr(0x80040152);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHr(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHr(0x8004F011);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHr(0x800401F9);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHr(0x80030001);
inline constexpr HRESULT STG_E_INVALIDPOINTER = MakeHr(0x80030009);
inline constexpr HRESULT STG_E_MEDIUMFULL = MakeHr(0x80030070);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHr(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHr(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHr(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHr(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHr(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHr(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHr(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHr(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHr(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHr(0x8002000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHr(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHr(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHr(0x8002000F);
inline constexpr HRESULT DISP_E_NOTACOLLECTION = MakeHr(0x80020011);
inline constexpr HRESULT DISP_E_DIVBYZERO = MakeHr(0x80020012);
inline constexpr HRESULT TYPE_E_TYPEMISMATCH = MakeHr(0x80028CA0);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHr(0x8002802B);
inline constexpr HRESULT WAIT_TIMEOUT_HR = MakeHr(0x80070102);

// Win32 error codes the platform layer produces.
inline constexpr DWORD ERROR_SUCCESS = 0;
// Plain Win32 codes are not HRESULTs; pass them through HRESULT_FROM_WIN32 before returning them
// from a method that returns HRESULT.
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_BADDB = 1009;
inline constexpr DWORD ERROR_TIMEOUT = 1460;

// A system error code as an HRESULT: 0x80070000 | (code & 0xFFFF) when positive.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
  // The signed cast lets 0 (ERROR_SUCCESS) map to S_OK, and a value whose high bit is already set
  // passes through unchanged. Anything else keeps only its low 16 bits: 87 becomes 0x80070057, and
  // 0x10057 would map to the same value.
  return static_cast<HRESULT>(code) <= 0
             ? static_cast<HRESULT>(code)
             : static_cast<HRESULT>((code & 0x0000FFFFu) | 0x80070000u);
}

// The facility occupies bits 16 to 28: for 0x80070057 the shift gives 0x8007, and masking with
// 0x1FFF leaves 7, which is FACILITY_WIN32.
constexpr int HRESULT_FACILITY(HRESULT hr) { return (static_cast<std::uint32_t>(hr) >> 16) & 0x1FFF; }
// The low 16 bits hold the code proper: 0x80070057 gives 0x57, which is 87, so facility 7 plus
// this code recovers the original Win32 error.
constexpr int HRESULT_CODE(HRESULT hr) { return static_cast<std::uint32_t>(hr) & 0xFFFF; }
// Facility 4 marks codes whose meaning depends on the interface that returned them, such as
// REGDB_E_CLASSNOTREG (0x80040154).
inline constexpr int FACILITY_ITF = 4;
inline constexpr int FACILITY_WIN32 = 7;
