// The session connection's life and log-in: construction, destruction, LOGIN
// with the kept credentials, and the exchange helpers every command uses.
#include "imap_connection.h"

#include "command_format.h"
#include "imap_class_id.h"
#include "imap_errors.h"
#include "tagged_response.h"

#include <norva/hosting/delete_tree.h>
#include <norva/hosting/report_error.h>

namespace norva::imap {
namespace {

// The LOGIN command, with both credentials, is formatted into this many bytes.
constexpr std::size_t kLoginBuffer = 512;

// Copies a credential; longer than 255 bytes gives 0x8007007A, CR or LF
// E_INVALIDARG.
HRESULT CopyCredential(const char* text, std::string* kept) {
  // The CR/LF test runs before the length test, so an over-long value holding a line break gives
  // E_INVALIDARG. A value of exactly 255 bytes is accepted.
  if (!text) return E_POINTER;
  const std::string_view value(text);
  if (!FitsOnCommandLine(value)) return E_INVALIDARG;
  if (value.size() > kMaxCredential) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  kept->assign(value);
  return S_OK;
}

}  // namespace

CPop3ConnectionObject::CPop3ConnectionObject() = default;

CPop3ConnectionObject::~CPop3ConnectionObject() {
  if (!attachmentDirectory_.empty()) hosting::DeleteTree(Utf16ToUtf8(attachmentDirectory_), true);
}

HRESULT CPop3ConnectionObject::LogIn(const char* user, const char* password) {
  MarkUse();
  SpinLockGuard lock(commandLock_);
  // Both values go into a local copy first. If the password is rejected, the kept credentials stay
  // untouched.
  LogOnCredentials credentials;
  HRESULT hr = CopyCredential(user, &credentials.user);
  if (SUCCEEDED(hr)) hr = CopyCredential(password, &credentials.password);
  if (FAILED(hr)) return hr;
  credentials_ = std::move(credentials);
  // Reconnect runs under the command lock taken above. Every later reconnection reuses
  // credentials_.
  return Reconnect();
}

HRESULT CPop3ConnectionObject::Reconnect() {
  HRESULT hr = Connect();
  if (FAILED(hr)) return hr;
  Response greeting;
  // The greeting is an exchange with nothing sent and a single-line answer. Only the exchange's
  // success is checked, not the greeting's text.
  hr = Exchange(std::string_view(), ResponseKind::SingleLine, commandTimeoutMs_, &greeting);
  if (FAILED(hr)) return hr;
  hr = ReadCapabilities();
  if (FAILED(hr)) return hr;
  return SendLogin();
}

HRESULT CPop3ConnectionObject::ReadCapabilities() {
  Response response;
  HRESULT hr = Exchange("SGG CAPABILITY\r\n", ResponseKind::Tagged, commandTimeoutMs_, &response);
  if (FAILED(hr)) return hr;
  TaggedResponse parts;
  hr = CheckAnswer(response, &parts);
  if (FAILED(hr)) return hr;
  // Each reconnection replaces the capability bits and mechanisms with what the server announces
  // now.
  ServerCapabilities announced = ParseCapabilities(parts.untagged);
  capabilities_ = announced.bits;
  authMechanisms_ = std::move(announced.mechanisms);
  return S_OK;
}

HRESULT CPop3ConnectionObject::SendLogin() {
  char command[kLoginBuffer];
  const HRESULT hr = FormatCommand(command, sizeof command, "SGG LOGIN %s %s\r\n",
                                   LoginArgument(credentials_.user).c_str(),
                                   LoginArgument(credentials_.password).c_str());
  if (FAILED(hr)) return hr;
  return RunCommand(command, commandTimeoutMs_);
}

HRESULT CPop3ConnectionObject::SetSessionId(std::u16string_view sessionId) {
  // A session id of exactly 63 units is accepted.
  if (sessionId.size() > kMaxSessionId) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  sessionId_.assign(sessionId);
  return S_OK;
}

// IsBroken is true, for example, after WaitForResponse closed the socket on a stored error. The
// next command then logs in again before running.
HRESULT CPop3ConnectionObject::ReconnectIfBroken() { return IsBroken() ? Reconnect() : S_OK; }

HRESULT CPop3ConnectionObject::Exchange(std::string_view command, ResponseKind kind, DWORD timeoutMs,
                                        Response* response) {
  // If the send fails, the call returns before waiting, so no time-out is spent.
  const HRESULT hr = SendCommand(command, kind);
  if (FAILED(hr)) return hr;
  return WaitForResponse(timeoutMs, response);
}

HRESULT CPop3ConnectionObject::CheckAnswer(const Response& response) {
  TaggedResponse parts;
  return CheckAnswer(response, &parts);
}

HRESULT CPop3ConnectionObject::CheckAnswer(const Response& response, TaggedResponse* parts) {
  if (!response.text) return E_NO_RESPONSE;
  // Only an S_OK parse, meaning an OK status, succeeds. S_FALSE and parse failures are both
  // reported with the status line's text.
  if (ParseTaggedResponse(response.text, response.length, parts) == S_OK) return S_OK;
  return hosting::ReportErrorAnsi(CLSID_IMAP, parts->text.data(), E_SERVER_REFUSED);
}

HRESULT CPop3ConnectionObject::RunCommand(std::string_view command, DWORD timeoutMs) {
  Response response;
  const HRESULT hr = Exchange(command, ResponseKind::Tagged, timeoutMs, &response);
  if (FAILED(hr)) return hr;
  return CheckAnswer(response);
}

}  // namespace norva::imap
