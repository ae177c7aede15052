// The calling thread's last Win32 error code, as set by the platform functions
// that report failure through it (the code-page conversions among them).
#pragma once

#include <norva/types.h>

NORVA_API DWORD GetLastError();
NORVA_API void SetLastError(DWORD error);
