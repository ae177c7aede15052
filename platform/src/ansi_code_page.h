// Resolution of the pseudo code pages to the system or thread ANSI code page.
#pragma once

#include <norva/types.h>

namespace norva::codepage {

// CP_ACP and CP_OEMCP give the system ANSI code page, CP_THREAD_ACP the calling
// thread's; any other value is returned unchanged.
UINT ResolveCodePage(UINT codePage);

}  // namespace norva::codepage
