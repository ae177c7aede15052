// The system's message texts for Win32 error codes, as FormatMessage gives
// them in the neutral language.
#pragma once

#include <norva/types.h>

#include <string>

namespace norva {

// The text for a Win32 error code (the low 16 bits of a facility-7
// HRESULT), ending in ".\r\n" as the system's texts do; empty when unknown.
NORVA_API std::u16string SystemErrorMessage(DWORD code);

}  // namespace norva
