// The cipher that turns a ticket's plaintext into the hexadecimal text a page
// holds, and back: TEA on 8-byte blocks, each block chained to the plaintext
// block before it, written as lower-case hexadecimal words.
#pragma once

#include <norva/types.h>

#include <array>
#include <string>
#include <string_view>

namespace norva::imap {

// Characters of a ticket key.
inline constexpr std::size_t kTicketKeyLength = 16;

class TicketCipher {
 public:
  // The key must be 16 ASCII characters; they are read as four 32-bit
  // little-endian words. Any other key disables the cipher: enciphering and
  // deciphering then yield empty text.
  explicit TicketCipher(std::u16string_view key);

  bool Enabled() const { return enabled_; }

  // text (converted to the system ANSI code page) in 8-byte blocks, the last
  // one filled with zero bytes, each block written as 16 lower-case
  // hexadecimal digits. Empty text, or a disabled cipher, gives empty text.
  HRESULT Encipher(std::u16string_view text, std::u16string* ticket) const;

  // The plaintext of a ticket, up to its first zero byte, converted from the
  // system ANSI code page. Each group of 8 characters is read as a
  // hexadecimal word the way the C library's unsigned conversion reads it
  // (leading white space, a sign and a 0x prefix accepted, reading stops at
  // the first other character), so upper-case digits decipher like
  // lower-case ones. A ticket of at most one character, or a disabled
  // cipher, gives empty text.
  HRESULT Decipher(std::u16string_view ticket, std::u16string* plaintext) const;

 private:
  struct Block {
    std::uint32_t y = 0;
    std::uint32_t z = 0;
  };

  Block EncipherBlock(Block block) const;
  Block DecipherBlock(Block block) const;

  std::array<std::uint32_t, 4> key_{};
  bool enabled_ = false;
};

}  // namespace norva::imap
