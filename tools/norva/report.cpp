// Printing a failure with the error info the callee left.
#include "commands.h"

#include <norva/error_info.h>

#include <cstdio>

namespace norva::cli {

int ReportFailure(const std::string& what, long hr) {
  std::fprintf(stderr, "norva: %s failed: HRESULT 0x%08X\n", what.c_str(), static_cast<unsigned>(hr));
  ErrorTexts texts;
  if (TakeThreadError(&texts)) {
    if (!texts.source.empty()) std::fprintf(stderr, "  source: %s\n", Utf16ToUtf8(texts.source).c_str());
    if (!texts.description.empty())
      std::fprintf(stderr, "  description: %s\n", Utf16ToUtf8(texts.description).c_str());
  }
  return 1;
}

}  // namespace norva::cli
