// Fetching a whole message: FETCH BODY[] and the cut of the message text out
// of the answer.
#include "command_format.h"
#include "imap_class_id.h"
#include "imap_connection.h"
#include "imap_errors.h"

#include <norva/hosting/message_stream.h>
#include <norva/hosting/report_error.h>

namespace norva::imap {
namespace {

constexpr std::size_t kFetchBuffer = 64;

// The literal's data ends with the message and the ")" that closes the FETCH
// item list: the text ends at the last CR before that ")", so the message
// loses its final line break. Without a CR the text stays whole.
std::size_t TrimmedLength(char* text, std::size_t length) {
  if (length <= 3 || text[length - 1] != ')') return length;
  for (std::size_t i = length - 1; i-- > 0;) {
    if (text[i] == '\r') {
      text[i] = '\0';
      return i;
    }
  }
  return length;
}

}  // namespace

HRESULT CPop3ConnectionObject::FetchMessage(LONG number, FetchedMessage* text, IStream** stream) {
  MarkUse();
  SpinLockGuard lock(commandLock_);
  return FetchMessageLocked(number, text, stream);
}

HRESULT CPop3ConnectionObject::FetchMessageLocked(LONG number, FetchedMessage* text, IStream** stream) {
  HRESULT hr = ReconnectIfBroken();
  if (FAILED(hr)) return hr;
  char command[kFetchBuffer];
  hr = FormatCommand(command, sizeof command, "SGG FETCH %d (FLAGS BODY[])\r\n", number);
  if (FAILED(hr)) return hr;
  Response response;
  hr = Exchange(command, ResponseKind::Tagged, commandTimeoutMs_, &response);
  if (FAILED(hr)) return hr;
  if (!response.text) return E_NO_RESPONSE;
  TaggedResponse parts;
  hr = ParseTaggedResponse(response.text, response.length, &parts);
  if (hr == S_FALSE) return hosting::ReportErrorAnsi(CLSID_IMAP, parts.text.data(), E_SERVER_REFUSED);
  if (FAILED(hr)) return E_FAIL;
  if (!parts.trailing.data()) return S_OK;
  char* message = response.text + (parts.trailing.data() - response.text);
  const std::size_t length = TrimmedLength(message, parts.trailing.size());
  if (stream) {
    hr = hosting::CreateMessageStream(reinterpret_cast<const BYTE*>(message), static_cast<ULONG>(length), stream,
                                      false);
  }
  if (SUCCEEDED(hr) && text) text->Keep(TakeResponse(), message, length);
  return hr;
}

}  // namespace norva::imap
