// Error reports: a failing method leaves a description for the script in the
// thread's error info, with the reporting class's ProgID as its source.
#pragma once

#include <norva/interfaces.h>

namespace norva::hosting {

// Sets the error info: no interface identity, source = the version-dependent
// ProgID registered under clsid (none when the look-up fails), description =
// the text or "Unknown Error" when it is null. Returns hr, or
// DISP_E_EXCEPTION when hr is 0.
HRESULT ReportError(REFCLSID clsid, const OLECHAR* description, HRESULT hr);

// The same with a narrow text in the calling thread's ANSI code page.
HRESULT ReportErrorAnsi(REFCLSID clsid, const char* description, HRESULT hr);

// Looks a component's own failure code up in its table; null when unknown.
using ErrorTextLookup = const char16_t* (*)(HRESULT failure);

// Describes a failure: a Win32 failure (facility 7) by the system message
// for its low 16 bits (at most 511 characters), anything else by the
// component's table; extra, when given, is appended; nothing found gives an
// empty text. Reports with hr 0, so returns DISP_E_EXCEPTION.
HRESULT ReportErrorFor(REFCLSID clsid, HRESULT failure, ErrorTextLookup lookup, const OLECHAR* extra);

}  // namespace norva::hosting
