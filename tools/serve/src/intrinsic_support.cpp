// Shared helpers of the intrinsic objects.
#include "intrinsic_support.h"

#include <norva/codepage.h>
#include <norva/error_info.h>

namespace norva::serve {

// Returns hr unchanged so a caller can write return ReportFailure(...).
HRESULT ReportFailure(std::u16string_view source, std::u16string_view description, HRESULT hr) {
  norva::SetThreadError(GUID_NULL, source, description);
  return hr;
}

bool IsMissing(const VARIANT& value) { return value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND; }

// Only A to Z are lowered; every other character, accented letters included, stays as it is.
std::u16string FoldName(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return folded;
}

HRESULT ReturnText(std::u16string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

std::u16string DecodePageText(std::string_view bytes) {
  std::u16string text;
  // When decoding with the thread's code page reports failure, the bytes are decoded again as
  // UTF-8.
  if (norva::DecodeCodePage(CP_THREAD_ACP, bytes, &text) != 0) norva::DecodeCodePage(CP_UTF8, bytes, &text);
  return text;
}

bool BreaksHeader(std::u16string_view text) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

}  // namespace norva::serve
