// Conversions between 8-bit text and BSTRs.
#include <norva/hosting/text.h>

#include <norva/codepage.h>
#include <norva/last_error.h>

#include <cstring>

namespace norva::hosting {
namespace {

// The out-pointer must be non-null and empty, so a BSTR it already holds is never overwritten.
HRESULT CheckOut(BSTR* out) {
  if (!out) return E_POINTER;
  if (*out) return E_INVALIDARG;
  return S_OK;
}

// The thread's last error as the failure of a conversion. A conversion that
// failed without saying why must still fail.
HRESULT ConversionFailure() {
  const DWORD error = GetLastError();
  // Error 0 would map through HRESULT_FROM_WIN32 to S_OK and report success, so it becomes E_FAIL.
  if (error == 0) return E_FAIL;
  return HRESULT_FROM_WIN32(error);
}

}  // namespace

HRESULT MultiByteToBstr(UINT codePage, const char* bytes, int count, BSTR* out) {
  HRESULT hr = CheckOut(out);
  if (FAILED(hr)) return hr;
  if (!bytes) return E_POINTER;
  // The first call, with no buffer, measures the UTF-16 units needed; the second call fills the
  // allocated string.
  const int units = MultiByteToWideChar(codePage, 0, bytes, count, nullptr, 0);
  if (units <= 0) return ConversionFailure();
  // SysAllocStringLen with a null source allocates units characters plus a terminator, without
  // initializing them.
  Bstr text = Bstr::Attach(SysAllocStringLen(nullptr, static_cast<UINT>(units)));
  if (!text) return E_OUTOFMEMORY;
  if (MultiByteToWideChar(codePage, 0, bytes, count, text.Get(), units) <= 0) return ConversionFailure();
  *out = text.Detach();
  return S_OK;
}

HRESULT AnsiToBstr(const char* text, BSTR* out) {
  HRESULT hr = CheckOut(out);
  if (FAILED(hr)) return hr;
  // Null text is success, with *out left null.
  if (!text) return S_OK;
  return MultiByteToBstr(CP_ACP, text, static_cast<int>(std::strlen(text)), out);
}

HRESULT WideToByteString(UINT codePage, const OLECHAR* text, int length, BSTR* out) {
  HRESULT hr = CheckOut(out);
  if (FAILED(hr)) return hr;
  // Null text is success, with *out left null.
  if (!text) return S_OK;
  const int bytes = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return ConversionFailure();
  // The bytes are stored in a byte-length BSTR, so its length counts bytes, not characters.
  Bstr result = Bstr::Attach(SysAllocStringByteLen(nullptr, static_cast<UINT>(bytes)));
  if (!result) return E_OUTOFMEMORY;
  if (WideCharToMultiByte(codePage, 0, text, length, reinterpret_cast<char*>(result.Get()), bytes, nullptr,
                          nullptr) <= 0)
    return ConversionFailure();
  *out = result.Detach();
  return S_OK;
}

}  // namespace norva::hosting
