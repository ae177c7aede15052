// The message commands of a session: STORE \deleted, EXPUNGE, COPY and
// APPEND. Each first reconnects when the connection broke.
#include "command_format.h"
#include "imap_connection.h"

#include <norva/codepage.h>

#include <chrono>
#include <thread>

namespace norva::imap {
namespace {

constexpr std::size_t kStoreBuffer = 64;
constexpr std::size_t kCopyBuffer = 512;
constexpr std::size_t kAppendBuffer = 512;

}  // namespace

HRESULT CPop3ConnectionObject::MarkDeleted(LONG number) {
  MarkUse();
  SpinLockGuard lock(commandLock_);
  HRESULT hr = ReconnectIfBroken();
  if (FAILED(hr)) return hr;
  char command[kStoreBuffer];
  hr = FormatCommand(command, sizeof command, "SGG STORE %d +flags \\deleted\r\n", number);
  if (FAILED(hr)) return hr;
  return RunCommand(command, commandTimeoutMs_);
}

HRESULT CPop3ConnectionObject::Expunge() {
  MarkUse();
  SpinLockGuard lock(commandLock_);
  // A failed reconnection shows in the exchange that follows.
  ReconnectIfBroken();
  Response response;
  const HRESULT hr = Exchange("SGG EXPUNGE\r\n", ResponseKind::Tagged, commandTimeoutMs_, &response);
  if (FAILED(hr)) return hr;
  // The session stays held for a moment after the server's answer, whatever
  // it was.
  std::this_thread::sleep_for(std::chrono::milliseconds(kExpungePauseMs));
  return CheckAnswer(response);
}

HRESULT CPop3ConnectionObject::CopyMail(LONG number, std::u16string_view folder) {
  MarkUse();
  SpinLockGuard lock(commandLock_);
  std::string name;
  HRESULT hr = CommandArgument(folder, &name);
  if (FAILED(hr)) return hr;
  hr = ReconnectIfBroken();
  if (FAILED(hr)) return hr;
  char command[kCopyBuffer];
  hr = FormatCommand(command, sizeof command, "SGG COPY %d \"%s\"\r\n", number, QuotedStringContent(name).c_str());
  if (FAILED(hr)) return hr;
  return RunCommand(command, commandTimeoutMs_);
}

HRESULT CPop3ConnectionObject::AppendMail(std::u16string_view folder, std::u16string_view message) {
  MarkUse();
  SpinLockGuard lock(commandLock_);
  std::string name;
  HRESULT hr = CommandArgument(folder, &name);
  if (FAILED(hr)) return hr;
  hr = ReconnectIfBroken();
  if (FAILED(hr)) return hr;
  // The literal: the message's exact bytes, announced by their count, so no
  // byte of it can end the command early.
  std::string literal;
  const DWORD error = EncodeCodePage(CP_ACP, message, &literal);
  if (error) return HRESULT_FROM_WIN32(error);
  char command[kAppendBuffer];
  hr = FormatCommand(command, sizeof command, "SGG APPEND \"%s\" (\\Seen) {%d}\r\n",
                     QuotedStringContent(name).c_str(), static_cast<int>(literal.size()));
  if (FAILED(hr)) return hr;
  Response response;
  hr = Exchange(command, ResponseKind::SingleLine, commandTimeoutMs_, &response);
  if (FAILED(hr)) return hr;
  // Anything but a continuation request is the server's final answer.
  if (!response.text || response.text[0] != '+') return CheckAnswer(response);
  literal.append("\r\n");
  return RunCommand(literal, commandTimeoutMs_);
}

}  // namespace norva::imap
