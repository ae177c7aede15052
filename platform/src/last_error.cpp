// The per-thread last error code.
#include <norva/last_error.h>

namespace {

thread_local DWORD threadLastError = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() { return threadLastError; }

void SetLastError(DWORD error) { threadLastError = error; }
