// Conversions with the thread's and the system's ANSI code page.
#include "page_text.h"

#include <norva/codepage.h>
#include <norva/hosting/text.h>

namespace norva::parcel {

HRESULT FromThreadCodePage(std::string_view bytes, std::u16string* text) {
  // HRESULT_FROM_WIN32 turns a zero result into S_OK and any other system error into a failure
  // HRESULT.
  return HRESULT_FROM_WIN32(DecodeCodePage(CP_THREAD_ACP, bytes, text));
}

HRESULT ToThreadCodePage(std::u16string_view text, std::string* bytes) {
  return HRESULT_FROM_WIN32(EncodeCodePage(CP_THREAD_ACP, text, bytes));
}

HRESULT ToSystemCodePage(BSTR text, std::string* bytes) {
  Bstr encoded;
  // The text's full length is passed, so characters after an embedded NUL are encoded too.
  HRESULT hr = hosting::WideToByteString(CP_ACP, text, static_cast<int>(SysStringLen(text)), encoded.Out());
  if (FAILED(hr)) return hr;
  // The encoded result is a byte string inside a BSTR, so its byte length, not its character
  // count, gives how many bytes to copy.
  bytes->assign(reinterpret_cast<const char*>(encoded.Get()), SysStringByteLen(encoded.Get()));
  return S_OK;
}

}  // namespace norva::parcel
