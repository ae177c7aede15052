// Session tickets: the opaque text a page receives at log-on and passes to
// every later call. A ticket names its session (by session id) and records
// when it was issued or last refreshed; it is enciphered with the process's
// ticket key, so a page can neither forge one nor move its time stamp.
//
// Plaintext (74 characters): the ticket marker (10), the session id (a GUID in
// registry form, 38) and the time stamp (26). Ticket text: 160 lower-case
// hexadecimal characters.
#pragma once

#include "ticket_cipher.h"

#include <norva/automation_date.h>
#include <norva/bstr.h>

#include <string_view>

namespace norva::imap {

// The fixed text every ticket's plaintext begins with (compared without
// regard to case).
inline constexpr std::u16string_view kTicketMarker = u"{NorvaTkt}";
// The longest session id a ticket may carry, braces included.
inline constexpr std::size_t kMaxTicketSessionIdLength = 62;

// Where a codec reads the current local time.
using LocalTimeSource = void (*)(SYSTEMTIME* time);

class TicketCodec {
 public:
  // A codec of this process: the process ticket key and the local clock.
  // timeoutSeconds is how long after its time stamp a ticket stays valid.
  explicit TicketCodec(DWORD timeoutSeconds);
  TicketCodec(DWORD timeoutSeconds, TicketCipher cipher, LocalTimeSource clock);

  DWORD TimeoutSeconds() const { return timeoutSeconds_; }

  // A new session id and its ticket stamped with the current time.
  // *ticket, and *sessionId when sessionId is not null, must arrive null.
  // Fails with the GUID generator's HRESULT, E_FAIL when the session id
  // cannot be written, E_TIMESTAMP_FORMAT, or E_OUTOFMEMORY (also when
  // enciphering yields nothing, as with a ticket key of the wrong length).
  HRESULT Issue(BSTR* ticket, BSTR* sessionId) const;

  // A new ticket for the old ticket's session, stamped with the current
  // time. The age of the old ticket is not checked. Fails with E_INVALIDARG
  // when the old ticket deciphers to nothing and E_TICKET_MALFORMED when its
  // plaintext is not a ticket.
  HRESULT Refresh(std::u16string_view oldTicket, BSTR* newTicket) const;

  // The session id of a ticket that is not older than the time-out.
  // E_INVALIDARG when the ticket deciphers to nothing, E_TICKET_MALFORMED
  // when its plaintext is not a ticket, E_SESSION_TIMEOUT (with the error
  // description "Session is timeout. Please log in again.") when it has
  // expired or its time stamp is not a valid date.
  HRESULT Validate(std::u16string_view ticket, BSTR* sessionId) const;

 private:
  HRESULT IssueTicket(BSTR* ticket, BSTR* sessionId) const;
  HRESULT RefreshTicket(std::u16string_view oldTicket, BSTR* newTicket) const;
  HRESULT ValidateTicket(std::u16string_view ticket, BSTR* sessionId) const;
  HRESULT Seal(std::u16string_view sessionId, Bstr* ticket) const;
  HRESULT Open(std::u16string_view ticket, std::u16string* plaintext) const;
  bool WithinTimeout(std::u16string_view timeStamp) const;

  DWORD timeoutSeconds_;
  TicketCipher cipher_;
  LocalTimeSource clock_;
};

}  // namespace norva::imap
