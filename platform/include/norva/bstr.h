// BSTR: UTF-16 text with a 4-byte byte-length prefix and a terminating NUL,
// allocated by the shared runtime so any module or host may free it.
#pragma once

#include <norva/types.h>

#include <string>
#include <string_view>
#include <utility>

NORVA_API BSTR SysAllocString(LPCOLESTR text);
NORVA_API BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
NORVA_API BSTR SysAllocStringByteLen(const char* bytes, UINT length);
NORVA_API BOOL SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT length);
NORVA_API void SysFreeString(BSTR text);
NORVA_API UINT SysStringLen(BSTR text);
NORVA_API UINT SysStringByteLen(BSTR text);

namespace norva {

// Owns one BSTR; frees it with SysFreeString.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text)
      : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }
  ~Bstr() { SysFreeString(value_); }

  // Takes ownership of an existing BSTR.
  static Bstr Attach(BSTR value) {
    Bstr b;
    b.value_ = value;
    return b;
  }
  static Bstr FromUtf8(std::string_view text);

  BSTR Get() const { return value_; }
  BSTR* Out() {
    Reset();
    return &value_;
  }
  BSTR Detach() { return std::exchange(value_, nullptr); }
  void Reset(BSTR value = nullptr) {
    if (value_ != value) SysFreeString(value_);
    value_ = value;
  }
  UINT Length() const { return SysStringLen(value_); }
  bool Empty() const { return Length() == 0; }
  std::u16string_view View() const { return value_ ? std::u16string_view(value_, Length()) : std::u16string_view(); }
  std::string Utf8() const;
  explicit operator bool() const { return value_ != nullptr; }

 private:
  BSTR value_ = nullptr;
};

// UTF-8 <-> UTF-16 for the runtime's own texts (names, paths, messages).
NORVA_API std::u16string Utf8ToUtf16(std::string_view text);
NORVA_API std::string Utf16ToUtf8(std::u16string_view text);
inline std::u16string_view BstrView(BSTR b) { return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view(); }

inline Bstr Bstr::FromUtf8(std::string_view text) { return Bstr(Utf8ToUtf16(text)); }
inline std::string Bstr::Utf8() const { return Utf16ToUtf8(View()); }

}  // namespace norva
