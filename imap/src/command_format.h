// Building command lines: bounded formatting, the arguments' bytes, and the
// two ways a string is put on the command line (quoted string, atom).
#pragma once

#include <norva/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace norva::imap {

// vsnprintf into buffer (size − 1 characters and a NUL). A result that does
// not fit gives 0x8007007A; a size above 0x7FFFFFFF gives E_INVALIDARG.
HRESULT FormatCommand(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Whether text can go into a command line without ending it or cutting it
// short: it holds no CR, LF or NUL.
bool FitsOnCommandLine(std::string_view text);

// A name from the page, in the thread's ANSI code page. A name that would not
// fit on a command line gives E_INVALIDARG; a failed conversion gives the
// system error as an HRESULT.
HRESULT CommandArgument(std::u16string_view name, std::string* bytes);

// The inside of an IMAP quoted string: backslash and double quote are each
// preceded by a backslash.
std::string QuotedStringContent(std::string_view text);

// A LOGIN argument: the text itself when it is a valid atom, else a quoted
// string. Not an atom: empty, or holding a space, double quote, backslash,
// parenthesis, brace, asterisk, percent sign or control character.
std::string LoginArgument(std::string_view text);

}  // namespace norva::imap
