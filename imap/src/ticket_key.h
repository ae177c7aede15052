// The ticket key: the one secret every ticket codec of the process enciphers
// with. It is a setting, read once per process; without one the process makes
// a random key. The key is never written anywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norva::imap {

// The environment variable that sets the ticket key.
inline constexpr char kTicketKeyVariable[] = "NORVA_IMAP_TICKET_KEY";
// The registry value that sets the ticket key, under the IMAP class's key
// (CLSID\{214A7F4B-FAC0-44CB-B837-819C2602F8B1}).
inline constexpr char16_t kTicketKeyValueName[] = u"TicketKey";

// The configured key: the environment variable when it is set and not empty,
// otherwise the registry value when it is present and not empty (so the
// environment wins over the registry). Absent when neither is configured or
// the registry cannot be read. The text is returned as configured: a key that
// is not 16 ASCII characters disables the cipher it is given to.
std::optional<std::u16string> ConfiguredTicketKey();

// 16 printable ASCII characters (0x21 to 0x7E) from the kernel's random
// source; empty when the source fails, which disables the cipher.
std::u16string MakeRandomTicketKey();

// The key of this process: the configured key, else a random one, decided on
// first use and kept unchanged until the process ends, so that every codec
// deciphers every other codec's tickets.
const std::u16string& ProcessTicketKey();

}  // namespace norva::imap
