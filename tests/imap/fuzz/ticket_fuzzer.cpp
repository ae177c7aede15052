// libFuzzer target for ticket parsing: arbitrary text handed to the codec as
// ticket text, and enciphered as a ticket's plaintext so that the marker,
// session-id and time-stamp reading see arbitrary plaintexts too. Checks that
// a ticket that validates names a braced session id taken from its
// plaintext, that a refreshed ticket validates with the same session id, and
// that the cipher round-trips.
#include "ticket_codec.h"

#include <norva/codepage.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr std::u16string_view kKey = u"0123456789abcdef";

void ReadFixedClock(SYSTEMTIME* time) { *time = SYSTEMTIME{2024, 2, 4, 29, 23, 59, 58, 123}; }

void Require(bool condition) {
  if (!condition) std::abort();
}

// Bytes as UTF-16 units: the first byte says how, one unit per byte or one
// per pair of bytes (reaching characters beyond Latin-1).
std::u16string TextOf(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const bool wide = data[0] & 1;
  ++data;
  --size;
  if (!wide) return std::u16string(data, data + size);
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  return text;
}

// Validates and refreshes one ticket; the session id, when there is one, is
// what the plaintext carries when the plaintext is known.
void CheckTicket(const norva::imap::TicketCodec& codec, std::u16string_view ticket, std::u16string_view plaintext) {
  norva::Bstr sessionId;
  const HRESULT validated = codec.Validate(ticket, sessionId.Out());
  Require(SUCCEEDED(validated) == static_cast<bool>(sessionId));
  if (sessionId) {
    const std::u16string_view id = sessionId.View();
    Require(id.size() >= 2 && id.size() <= norva::imap::kMaxTicketSessionIdLength);
    Require(id.front() == u'{' && id.back() == u'}');
    if (!plaintext.empty()) Require(plaintext.find(id) != std::u16string_view::npos);
  }
  norva::Bstr refreshed;
  if (FAILED(codec.Refresh(ticket, refreshed.Out()))) {
    Require(!refreshed);
    return;
  }
  norva::Bstr refreshedId;
  Require(codec.Validate(refreshed.View(), refreshedId.Out()) == S_OK);
  if (sessionId) Require(refreshedId.View() == sessionId.View());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norva::imap;
  // ISO-8859-1 as the system code page: every byte is one character and back.
  norva::SetSystemAnsiCodePageForTesting(28591);
  const std::u16string text = TextOf(data, size);
  const TicketCipher cipher(kKey);
  const TicketCodec codec(900, cipher, ReadFixedClock);

  CheckTicket(codec, text, {});

  std::u16string latin1;
  for (char16_t c : text) latin1.push_back(static_cast<char16_t>(c & 0xFF));
  std::u16string sealed, plaintext;
  Require(cipher.Encipher(latin1, &sealed) == S_OK);
  Require(cipher.Decipher(sealed, &plaintext) == S_OK);
  Require(plaintext == latin1.substr(0, latin1.find(u'\0')));
  CheckTicket(codec, sealed, plaintext);
  return 0;
}
