// The error-report convention shared by the modules.
#include <norva/hosting/report_error.h>

#include <norva/activation.h>
#include <norva/codepage.h>
#include <norva/com_ptr.h>
#include <norva/error_info.h>
#include <norva/system_message.h>

#include <cstring>
#include <string>

namespace norva::hosting {
namespace {

// Limit on system message text, applied by cutting it at 459.
constexpr std::size_t kMaxSystemMessage = 511;

// The ProgID registered under clsid; empty when the look-up fails.
std::u16string SourceFor(REFCLSID clsid) {
  LPOLESTR progId = nullptr;
  // Any failure or a null result gives an empty source, and ReportError then skips SetSource.
  if (FAILED(ProgIDFromCLSID(clsid, &progId)) || !progId) return {};
  std::u16string source(progId);
  // The ProgID string is task memory; it is freed once it has been copied.
  CoTaskMemFree(progId);
  return source;
}

std::u16string FromThreadCodePage(const char* text) {
  const int length = static_cast<int>(std::strlen(text));
  // Empty input, or a size query that fails, gives empty text.
  if (length == 0) return {};
  const int units = MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, nullptr, 0);
  if (units <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, wide.data(), units);
  return wide;
}

}  // namespace

HRESULT ReportError(REFCLSID clsid, const OLECHAR* description, HRESULT hr) {
  // An hr of 0 becomes DISP_E_EXCEPTION, so a report made with S_OK still returns a failure code;
  // ReportErrorFor relies on this by passing 0.
  const HRESULT result = hr == 0 ? DISP_E_EXCEPTION : hr;
  ComPtr<ICreateErrorInfo> create;
  // When no error object can be made, the code is still returned; the error text is simply not
  // recorded.
  if (FAILED(CreateErrorInfo(create.Out()))) return result;
  create->SetGUID(GUID_NULL);
  std::u16string source = SourceFor(clsid);
  if (!source.empty()) create->SetSource(source.data());
  // A null description becomes "Unknown Error".
  std::u16string text = description ? std::u16string(description) : std::u16string(u"Unknown Error");
  create->SetDescription(text.data());
  ComPtr<IErrorInfo> info;
  // The finished error object is attached to the calling thread.
  if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
  return result;
}

HRESULT ReportErrorAnsi(REFCLSID clsid, const char* description, HRESULT hr) {
  // A null description is passed on, so the default text applies.
  if (!description) return ReportError(clsid, nullptr, hr);
  std::u16string wide = FromThreadCodePage(description);
  return ReportError(clsid, wide.c_str(), hr);
}

HRESULT ReportErrorFor(REFCLSID clsid, HRESULT failure, ErrorTextLookup lookup, const OLECHAR* extra) {
  std::u16string text;
  // Win32-facility failures take the system message text. Other failures ask the lookup, which may
  // return null and leave the text empty.
  if (HRESULT_FACILITY(failure) == FACILITY_WIN32) {
    text = SystemErrorMessage(static_cast<DWORD>(HRESULT_CODE(failure)));
    if (text.size() > kMaxSystemMessage) text.resize(kMaxSystemMessage);
  } else if (lookup) {
    if (const char16_t* own = lookup(failure)) text = own;
  }
  // extra is appended directly, with no separator.
  if (extra) text += extra;
  // Passing 0 means the result is always DISP_E_EXCEPTION, whatever failure was given.
  return ReportError(clsid, text.c_str(), 0);
}

}  // namespace norva::hosting
