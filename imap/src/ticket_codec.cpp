// Issuing, refreshing and validating session tickets.
#include "ticket_codec.h"

#include "imap_class_id.h"
#include "imap_errors.h"
#include "ticket_key.h"
#include "ticket_time_stamp.h"

#include <norva/guid.h>
#include <norva/hosting/report_error.h>

#include <iterator>
#include <new>

namespace norva::imap {
namespace {

// One second in days, as the single-precision constant the time-out has
// always been computed with.
constexpr float kDaysPerSecond = 1.1574074e-05f;
constexpr char16_t kSessionTimeoutText[] = u"Session is timeout. Please log in again.";

HRESULT CheckOut(BSTR* out) {
  if (!out) return E_POINTER;
  if (*out) return E_INVALIDARG;
  return S_OK;
}

// Runs an operation whose strings may fail to allocate; that failure is
// E_OUTOFMEMORY, never an exception for the caller.
template <class Operation>
HRESULT GuardAllocation(Operation operation) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool StartsWithMarker(std::u16string_view plaintext) {
  if (plaintext.size() < kTicketMarker.size()) return false;
  for (std::size_t i = 0; i < kTicketMarker.size(); ++i)
    if (AsciiLower(plaintext[i]) != AsciiLower(kTicketMarker[i])) return false;
  return true;
}

struct SessionIdInTicket {
  std::u16string_view id;
  std::size_t end = 0;  // index just after the id's closing brace
};

// The session id of a deciphered ticket: from its second "{" to the first "}"
// after that, behind a leading ticket marker.
HRESULT FindSessionId(std::u16string_view plaintext, SessionIdInTicket* found) {
  if (!StartsWithMarker(plaintext)) return E_TICKET_MALFORMED;
  const std::size_t firstOpen = plaintext.find(u'{');
  const std::size_t open = plaintext.find(u'{', firstOpen + 1);
  if (open == std::u16string_view::npos) return E_TICKET_MALFORMED;
  const std::size_t close = plaintext.find(u'}', open);
  if (close == std::u16string_view::npos) return E_TICKET_MALFORMED;
  const std::size_t length = close - open + 1;
  if (length > kMaxTicketSessionIdLength) return E_TICKET_MALFORMED;
  *found = {plaintext.substr(open, length), close + 1};
  return S_OK;
}

}  // namespace

TicketCodec::TicketCodec(DWORD timeoutSeconds)
    : TicketCodec(timeoutSeconds, TicketCipher(ProcessTicketKey()), GetLocalTime) {}

TicketCodec::TicketCodec(DWORD timeoutSeconds, TicketCipher cipher, LocalTimeSource clock)
    : timeoutSeconds_(timeoutSeconds), cipher_(cipher), clock_(clock) {}

HRESULT TicketCodec::Issue(BSTR* ticket, BSTR* sessionId) const {
  return GuardAllocation([&] { return IssueTicket(ticket, sessionId); });
}

HRESULT TicketCodec::Refresh(std::u16string_view oldTicket, BSTR* newTicket) const {
  return GuardAllocation([&] { return RefreshTicket(oldTicket, newTicket); });
}

HRESULT TicketCodec::Validate(std::u16string_view ticket, BSTR* sessionId) const {
  return GuardAllocation([&] { return ValidateTicket(ticket, sessionId); });
}

HRESULT TicketCodec::IssueTicket(BSTR* ticket, BSTR* sessionId) const {
  HRESULT hr = CheckOut(ticket);
  if (FAILED(hr)) return hr;
  if (sessionId) {
    hr = CheckOut(sessionId);
    if (FAILED(hr)) return hr;
  }
  GUID guid{};
  hr = CoCreateGuid(&guid);
  if (FAILED(hr)) return hr;
  OLECHAR idText[kGuidTextLength + 1];
  if (StringFromGUID2(guid, idText, static_cast<int>(std::size(idText))) == 0) return E_FAIL;
  Bstr id = Bstr::Attach(SysAllocString(idText));
  if (!id) return E_OUTOFMEMORY;
  Bstr issued;
  hr = Seal(id.View(), &issued);
  if (FAILED(hr)) return hr;
  *ticket = issued.Detach();
  if (sessionId) *sessionId = id.Detach();
  return S_OK;
}

HRESULT TicketCodec::RefreshTicket(std::u16string_view oldTicket, BSTR* newTicket) const {
  HRESULT hr = CheckOut(newTicket);
  if (FAILED(hr)) return hr;
  std::u16string plaintext;
  hr = Open(oldTicket, &plaintext);
  if (FAILED(hr)) return hr;
  SessionIdInTicket found;
  hr = FindSessionId(plaintext, &found);
  if (FAILED(hr)) return hr;
  Bstr refreshed;
  hr = Seal(found.id, &refreshed);
  if (FAILED(hr)) return hr;
  *newTicket = refreshed.Detach();
  return S_OK;
}

HRESULT TicketCodec::ValidateTicket(std::u16string_view ticket, BSTR* sessionId) const {
  HRESULT hr = CheckOut(sessionId);
  if (FAILED(hr)) return hr;
  std::u16string plaintext;
  hr = Open(ticket, &plaintext);
  if (FAILED(hr)) return hr;
  SessionIdInTicket found;
  hr = FindSessionId(plaintext, &found);
  if (FAILED(hr)) return hr;
  // The time stamp's text starts after the id's closing brace and the stamp's own opening one.
  const std::u16string_view afterId = std::u16string_view(plaintext).substr(found.end);
  const std::u16string_view timeStamp = afterId.empty() ? afterId : afterId.substr(1);
  if (!WithinTimeout(timeStamp)) return hosting::ReportError(CLSID_IMAP, kSessionTimeoutText, E_SESSION_TIMEOUT);
  Bstr id(found.id);
  if (!id) return E_OUTOFMEMORY;
  *sessionId = id.Detach();
  return S_OK;
}

// Enciphers marker + session id + the current time stamp.
HRESULT TicketCodec::Seal(std::u16string_view sessionId, Bstr* ticket) const {
  SYSTEMTIME now{};
  clock_(&now);
  const std::u16string timeStamp = FormatTimeStamp(now);
  if (timeStamp.empty()) return E_TIMESTAMP_FORMAT;
  std::u16string plaintext;
  plaintext.append(kTicketMarker).append(sessionId).append(timeStamp);
  std::u16string text;
  HRESULT hr = cipher_.Encipher(plaintext, &text);
  if (FAILED(hr)) return hr;
  if (text.empty()) return E_OUTOFMEMORY;
  Bstr sealed(text);
  if (!sealed) return E_OUTOFMEMORY;
  *ticket = std::move(sealed);
  return S_OK;
}

// Deciphers a ticket; a ticket that deciphers to nothing is no argument a
// codec can work with.
HRESULT TicketCodec::Open(std::u16string_view ticket, std::u16string* plaintext) const {
  HRESULT hr = cipher_.Decipher(ticket, plaintext);
  if (FAILED(hr)) return hr;
  if (plaintext->empty()) return E_INVALIDARG;
  return S_OK;
}

// True while the time stamp plus the time-out is not before now. A time stamp
// (or a clock) that does not form a valid date counts as expired.
bool TicketCodec::WithinTimeout(std::u16string_view timeStamp) const {
  const std::optional<DATE> issued = ReadTimeStamp(timeStamp);
  if (!issued) return false;
  SYSTEMTIME now{};
  clock_(&now);
  DATE current = 0;
  if (!SystemTimeToVariantTime(&now, &current)) return false;
  const DATE limit = *issued + static_cast<double>(timeoutSeconds_) * static_cast<double>(kDaysPerSecond);
  return !(limit < current);
}

}  // namespace norva::imap
