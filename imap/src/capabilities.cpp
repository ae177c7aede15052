// The capability tokens of a CAPABILITY answer.
#include "capabilities.h"

#include <strings.h>

namespace norva::imap {
namespace {

// Input of 13 characters or fewer yields no capabilities.
constexpr std::size_t kPrefixLength = 13;  // "* CAPABILITY "
constexpr std::size_t kAuthPrefixLength = 5;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Sizes are compared first, so strncasecmp compares by count and never needs a NUL terminator.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void ReadToken(std::string_view token, ServerCapabilities* capabilities) {
  if (token.empty()) return;
  // A token that starts with A counts only as an AUTH token: "auth=PLAIN" adds "PLAIN".
  if (token[0] == 'A' || token[0] == 'a') {
    if (token.size() < kAuthPrefixLength) return;
    const std::string_view prefix = token.substr(0, kAuthPrefixLength);
    if (!EqualsIgnoringCase(prefix, "AUTH=") && !EqualsIgnoringCase(prefix, "AUTH-")) return;
    const std::string_view mechanism = token.substr(kAuthPrefixLength);
    // A bare "AUTH=" adds nothing, and once 32 mechanisms are kept, later ones are dropped.
    if (!mechanism.empty() && capabilities->mechanisms.size() < kMaxAuthMechanisms) {
      capabilities->mechanisms.emplace_back(mechanism);
    }
    return;
  }
  if (token[0] == 'I' || token[0] == 'i') {
    // Matches cover the whole token, so "IMAP4rev1" sets only the rev1 bit, not the IMAP4 bit.
    if (EqualsIgnoringCase(token, "IMAP4")) capabilities->bits |= kCapabilityImap4;
    if (EqualsIgnoringCase(token, "IMAP4rev1")) capabilities->bits |= kCapabilityImap4rev1;
    if (EqualsIgnoringCase(token, "IDLE")) capabilities->bits |= kCapabilityIdle;
  }
}

}  // namespace

ServerCapabilities ParseCapabilities(std::string_view untagged) {
  ServerCapabilities capabilities;
  if (untagged.size() <= kPrefixLength) return capabilities;
  std::string_view rest = untagged.substr(kPrefixLength);
  while (!rest.empty()) {
    // Two spaces in a row give an empty token, which ReadToken ignores.
    const std::size_t space = rest.find(' ');
    ReadToken(rest.substr(0, space), &capabilities);
    // With no space left, substr took the rest as the last token.
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return capabilities;
}

}  // namespace norva::imap
