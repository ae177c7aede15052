// Reading the server's CAPABILITY answer: the capability bits this client
// knows and the SASL mechanisms the server offers.
#pragma once

#include <norva/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace norva::imap {

// Capability bits the server announced.
inline constexpr DWORD kCapabilityImap4 = 0x1;
inline constexpr DWORD kCapabilityImap4rev1 = 0x2;
inline constexpr DWORD kCapabilityIdle = 0x4;

// The most mechanism names kept.
inline constexpr std::size_t kMaxAuthMechanisms = 32;

struct ServerCapabilities {
  DWORD bits = 0;
  std::vector<std::string> mechanisms;  // in the server's order
};

// Reads the untagged part of the answer to CAPABILITY: after its first 13
// characters ("* CAPABILITY "), the space-separated tokens. "AUTH=x" or
// "AUTH-x" (any case) adds the mechanism x; "IMAP4", "IMAP4rev1" and "IDLE"
// (any case) set their bits; anything else is ignored.
ServerCapabilities ParseCapabilities(std::string_view untagged);

}  // namespace norva::imap
