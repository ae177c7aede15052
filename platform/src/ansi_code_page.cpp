// The system ANSI code page (from the environment, once per process) and the
// per-thread ANSI code page a host selects for each request it serves.
#include "ansi_code_page.h"

#include <norva/codepage.h>

#include "code_page_registry.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

UINT CodePageFromEnvironment() {
  const char* value = std::getenv("NORVA_ACP");
  if (value == nullptr) return CP_UTF8;
  UINT codePage = 0;
  const char* end = value + std::strlen(value);
  auto [parsedEnd, error] = std::from_chars(value, end, codePage);
  if (error != std::errc() || parsedEnd != end) return CP_UTF8;
  if (norva::codepage::FindCodePage(codePage) == nullptr) return CP_UTF8;
  return codePage;
}

UINT EnvironmentAnsiCodePage() {
  static const UINT codePage = CodePageFromEnvironment();
  return codePage;
}

// 0 while the environment's code page applies.
std::atomic<UINT> systemCodePageOverride{0};

// 0 while the thread follows the system code page.
thread_local UINT threadCodePage = 0;

}  // namespace

UINT GetACP() {
  UINT overridden = systemCodePageOverride.load(std::memory_order_relaxed);
  return overridden != 0 ? overridden : EnvironmentAnsiCodePage();
}

namespace norva {

UINT ThreadAnsiCodePage() { return threadCodePage != 0 ? threadCodePage : GetACP(); }

void SetThreadAnsiCodePage(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_OEMCP) {
    threadCodePage = 0;
    return;
  }
  if (codepage::FindCodePage(codePage) == nullptr) return;
  threadCodePage = codePage;
}

bool IsSupportedCodePage(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP) return true;
  return codepage::FindCodePage(codePage) != nullptr;
}

void SetSystemAnsiCodePageForTesting(UINT codePage) {
  UINT value = codepage::FindCodePage(codePage) != nullptr ? codePage : 0;
  systemCodePageOverride.store(value, std::memory_order_relaxed);
}

namespace codepage {

UINT ResolveCodePage(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
      return GetACP();
    case CP_THREAD_ACP:
      return ThreadAnsiCodePage();
    default:
      return codePage;
  }
}

}  // namespace codepage
}  // namespace norva
