// Command-line formatting and quoting.
#include "command_format.h"

#include <norva/codepage.h>

#include <cstdarg>
#include <cstdio>

namespace norva::imap {
namespace {

// Largest buffer size FormatCommand accepts.
constexpr std::size_t kMaxFormatBuffer = 0x7FFFFFFF;

bool IsAtomCharacter(unsigned char c) {
  // Control characters and DEL are not atom characters; bytes from 0x80 up are.
  if (c < 0x20 || c == 0x7F) return false;
  switch (c) {
    case ' ':
    case '"':
    case '\\':
    case '(':
    case ')':
    case '{':
    case '}':
    case '*':
    case '%':
      return false;
    default:
      return true;
  }
}

}  // namespace

HRESULT FormatCommand(char* buffer, std::size_t size, const char* format, ...) {
  // A size of 0 is rejected, so size - 1 below cannot wrap.
  if (size > kMaxFormatBuffer || size == 0) return E_INVALIDARG;
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  if (written < 0) return E_FAIL;
  // vsnprintf returns the length it would have written. Example: size 8 and "LOGIN ab" (8
  // characters) gives 8 > 7, so the output was cut short.
  if (static_cast<std::size_t>(written) > size - 1) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  return S_OK;
}

// The explicit length of 3 puts the NUL in the search set; a plain literal would end at the NUL.
bool FitsOnCommandLine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

HRESULT CommandArgument(std::u16string_view name, std::string* bytes) {
  bytes->clear();
  const DWORD error = EncodeCodePage(ThreadAnsiCodePage(), name, bytes);
  if (error) return HRESULT_FROM_WIN32(error);
  // A name holding CR, LF or NUL gives E_INVALIDARG, though its bytes are kept.
  return FitsOnCommandLine(*bytes) ? S_OK : E_INVALIDARG;
}

std::string QuotedStringContent(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted;
}

std::string LoginArgument(std::string_view text) {
  bool atom = !text.empty();
  // Empty text is not an atom, so it becomes a quoted empty string. Example: a"b becomes "a\"b".
  for (char c : text) atom = atom && IsAtomCharacter(static_cast<unsigned char>(c));
  if (atom) return std::string(text);
  return "\"" + QuotedStringContent(text) + "\"";
}

}  // namespace norva::imap
