// A private Dovecot for the tests of this process, started on first use by
// tests/imap/dovecot/start-dovecot and stopped when the process ends. A test
// that needs it fails when it cannot be started; it never skips.
#pragma once

#include <cstdint>
#include <string>

namespace norva::imap::testing {

// The users the server knows, with their passwords.
inline constexpr char kDovecotUser[] = "alice";
inline constexpr char kDovecotPassword[] = "secret";
// A password that is not an IMAP atom: LOGIN must quote it.
inline constexpr char kQuotedUser[] = "bob";
inline constexpr char kQuotedPassword[] = "pa\"ss\\word %*(";

// The port of the running server; 0 (and a test failure) when it could not
// be started.
std::uint16_t DovecotPort();

}  // namespace norva::imap::testing
