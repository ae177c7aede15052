// Conversions between 8-bit text and BSTRs under an explicit code page.
// Out-parameters must arrive null: a null out-pointer gives E_POINTER, one
// already holding a value E_INVALIDARG; on failure nothing is handed out.
#pragma once

#include <norva/bstr.h>

namespace norva::hosting {

// count bytes of text in codePage to a new BSTR of exactly the UTF-16 units
// produced. Null bytes: E_POINTER; a failed conversion (a count of 0 fails
// too) gives the thread's last error as an HRESULT.
HRESULT MultiByteToBstr(UINT codePage, const char* bytes, int count, BSTR* out);

// A NUL-terminated text in the system ANSI code page; null text succeeds
// with a null BSTR, an empty one fails with E_INVALIDARG.
HRESULT AnsiToBstr(const char* text, BSTR* out);

// UTF-16 text to a byte BSTR (SysAllocStringByteLen) in codePage; null text
// succeeds and hands out nothing.
HRESULT WideToByteString(UINT codePage, const OLECHAR* text, int length, BSTR* out);

}  // namespace norva::hosting
