// The mailbox component's own failure codes (interface facility), as scripts
// receive them from the IMAP object.
#pragma once

#include <norva/types.h>

namespace norva::imap {

// GetMail with an attachment path that is too long.
inline constexpr HRESULT E_ATTACHMENT_PATH = MakeHr(0x80400000);
// Formatting a ticket's time stamp produced nothing.
inline constexpr HRESULT E_TIMESTAMP_FORMAT = MakeHr(0x80400001);
// The ticket deciphers to text that is not a ticket.
inline constexpr HRESULT E_TICKET_MALFORMED = MakeHr(0x80400080);
// The ticket is valid but its session no longer exists.
inline constexpr HRESULT E_SESSION_NOT_FOUND = MakeHr(0x80400081);
// The ticket is older than the time-out.
inline constexpr HRESULT E_SESSION_TIMEOUT = MakeHr(0x80400082);
// The session table is full.
inline constexpr HRESULT E_TOO_MANY_SESSIONS = MakeHr(0x80400083);
// The server answered nothing (the connection was closed).
inline constexpr HRESULT E_NO_RESPONSE = MakeHr(0x80400084);
// The server answered NO or BAD.
inline constexpr HRESULT E_SERVER_REFUSED = MakeHr(0x80400085);
// GetMailList without a selected folder.
inline constexpr HRESULT E_NO_FOLDER_SELECTED = MakeHr(0x80400090);

}  // namespace norva::imap
