// Message texts of the Win32 error codes this platform produces.
#include <norva/system_message.h>

namespace norva {

// Looks the code up in the table by linear search and returns its text followed by "\r\n"; a code
// the table lacks gives an empty string, so an empty result means no message.
std::u16string SystemErrorMessage(DWORD code) {
  struct Entry {
    DWORD code;
    const char16_t* text;
  };
  // The entries are static constexpr string literals, so nothing is allocated until a match is
  // copied out.
  static constexpr Entry kMessages[] = {
      {0, u"The operation completed successfully."},
      {1, u"Incorrect function."},
      {2, u"The system cannot find the file specified."},
      {3, u"The system cannot find the path specified."},
      {4, u"The system cannot open the file."},
      {5, u"Access is denied."},
      {6, u"The handle is invalid."},
      {8, u"Not enough memory resources are available to process this command."},
      {14, u"Not enough memory resources are available to complete this operation."},
      {18, u"There are no more files."},
      {32, u"The process cannot access the file because it is being used by another process."},
      {39, u"The disk is full."},
      {80, u"The file exists."},
      {87, u"The parameter is incorrect."},
      {112, u"There is not enough space on the disk."},
      {122, u"The data area passed to a system call is too small."},
      {123, u"The filename, directory name, or volume label syntax is incorrect."},
      {145, u"The directory is not empty."},
      {183, u"Cannot create a file when that file already exists."},
      {206, u"The filename or extension is too long."},
      {258, u"The wait operation timed out."},
      {1009, u"The configuration registry database is corrupt."},
      {1113, u"No mapping for the Unicode character exists in the target multi-byte code page."},
      {1460, u"This operation returned because the timeout period expired."},
  };
  for (const Entry& e : kMessages) {
    // The appended CRLF ends every found message, so a text of N characters comes back with N + 2
    // units.
    if (e.code == code) return std::u16string(e.text) + u"\r\n";
  }
  return {};
}

}  // namespace norva
