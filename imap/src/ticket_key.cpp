// Reading the ticket key from the environment or the registry, and making a
// random one when none is configured.
#include "ticket_key.h"

#include "imap_class_id.h"
#include "ticket_cipher.h"

#include <norva/error_info.h>
#include <norva/registry.h>

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <string.h>

namespace norva::imap {
namespace {

constexpr char16_t kFirstKeyCharacter = 0x21;
constexpr unsigned kKeyAlphabetSize = 0x7E - 0x21 + 1;
// Random bytes at or above this are dropped, so every character is equally likely.
constexpr unsigned kUnbiasedByteLimit = 256 / kKeyAlphabetSize * kKeyAlphabetSize;

std::optional<std::u16string> KeyFromEnvironment() {
  const char* value = std::getenv(kTicketKeyVariable);
  if (!value || *value == '\0') return std::nullopt;
  // Byte by byte, so that a byte outside ASCII stays outside it and the key is refused.
  std::u16string key;
  for (const char* c = value; *c; ++c) key.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
  return key;
}

std::optional<std::u16string> KeyFromRegistry() {
  RegistryTree registry;
  if (FAILED(ReadRegistry(&registry))) {
    // A damaged registry leaves a description on the thread; it is not this caller's failure.
    SetErrorInfo(0, nullptr);
    return std::nullopt;
  }
  std::optional<std::u16string> key = registry.GetValue(u"CLSID\\" + FormatGuid(CLSID_IMAP), kTicketKeyValueName);
  if (!key || key->empty()) return std::nullopt;
  return key;
}

bool FillRandom(unsigned char* bytes, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = getrandom(bytes + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::optional<std::u16string> ConfiguredTicketKey() {
  if (std::optional<std::u16string> key = KeyFromEnvironment()) return key;
  return KeyFromRegistry();
}

std::u16string MakeRandomTicketKey() {
  std::u16string key;
  unsigned char bytes[64];
  bool filled = true;
  while (filled && key.size() < kTicketKeyLength) {
    filled = FillRandom(bytes, sizeof bytes);
    for (unsigned char byte : bytes) {
      if (filled && byte < kUnbiasedByteLimit && key.size() < kTicketKeyLength)
        key.push_back(static_cast<char16_t>(kFirstKeyCharacter + byte % kKeyAlphabetSize));
    }
  }
  explicit_bzero(bytes, sizeof bytes);  // leave no copy of the key's source behind
  if (!filled) return {};
  return key;
}

const std::u16string& ProcessTicketKey() {
  static const std::u16string key = [] {
    std::optional<std::u16string> configured = ConfiguredTicketKey();
    return configured ? *std::move(configured) : MakeRandomTicketKey();
  }();
  return key;
}

}  // namespace norva::imap
