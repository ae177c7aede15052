// The folder commands of a session: SELECT, CREATE, DELETE and RENAME. Every
// name is sent as a quoted string; the hierarchy separator is "/".
#include "command_format.h"
#include "imap_connection.h"

namespace norva::imap {
namespace {

// Each folder command, with tag, quotes and CRLF, is formatted into this many bytes.
constexpr std::size_t kFolderCommandBuffer = 128;

// The quoted-string content of a folder name from the page.
HRESULT QuotedFolderName(std::u16string_view name, std::string* quoted) {
  // A conversion failure, such as a name holding CR, LF or NUL, returns before *quoted is touched.
  std::string bytes;
  const HRESULT hr = CommandArgument(name, &bytes);
  if (FAILED(hr)) return hr;
  *quoted = QuotedStringContent(bytes);
  return S_OK;
}

}  // namespace

HRESULT CPop3ConnectionObject::SelectFolder(std::u16string_view folder) {
  MarkUse();
  SpinLockGuard lock(commandLock_);
  const HRESULT hr = SelectFolderLocked(folder);
  // Only an exact S_OK records the folder. Any other result, other success codes included, clears
  // it.
  if (hr == S_OK) {
    selectedFolder_ = Bstr(folder);
  } else {
    // A failed SELECT leaves no folder selected on the server either.
    selectedFolder_.Reset();
  }
  return hr;
}

// Expects commandLock_ held by the caller.
HRESULT CPop3ConnectionObject::SelectFolderLocked(std::u16string_view folder) {
  std::string name;
  HRESULT hr = QuotedFolderName(folder, &name);
  if (FAILED(hr)) return hr;
  char command[kFolderCommandBuffer];
  hr = FormatCommand(command, sizeof command, "SGG SELECT \"%s\"\r\n", name.c_str());
  if (FAILED(hr)) return hr;
  return RunCommand(command, commandTimeoutMs_);
}

HRESULT CPop3ConnectionObject::DeleteFolder(std::u16string_view folder) {
  MarkUse();
  SpinLockGuard lock(commandLock_);
  std::string name;
  HRESULT hr = QuotedFolderName(folder, &name);
  if (FAILED(hr)) return hr;
  char command[kFolderCommandBuffer];
  hr = FormatCommand(command, sizeof command, "SGG DELETE \"%s\"\r\n", name.c_str());
  if (FAILED(hr)) return hr;
  return RunCommand(command, commandTimeoutMs_);
}

HRESULT CPop3ConnectionObject::RenameFolder(std::u16string_view oldName, std::u16string_view newName) {
  MarkUse();
  SpinLockGuard lock(commandLock_);
  std::string from;
  std::string to;
  HRESULT hr = QuotedFolderName(oldName, &from);
  // The new name is converted only if the old one converted. A failure in either returns before
  // formatting.
  if (SUCCEEDED(hr)) hr = QuotedFolderName(newName, &to);
  if (FAILED(hr)) return hr;
  char command[kFolderCommandBuffer];
  hr = FormatCommand(command, sizeof command, "SGG RENAME \"%s\" \"%s\"\r\n", from.c_str(), to.c_str());
  if (FAILED(hr)) return hr;
  return RunCommand(command, commandTimeoutMs_);
}

HRESULT CPop3ConnectionObject::CreateFolder(std::u16string_view parent, std::u16string_view name) {
  MarkUse();
  SpinLockGuard lock(commandLock_);
  std::string quotedParent;
  std::string quotedName;
  HRESULT hr = QuotedFolderName(parent, &quotedParent);
  if (SUCCEEDED(hr)) hr = QuotedFolderName(name, &quotedName);
  if (FAILED(hr)) return hr;
  char command[kFolderCommandBuffer];
  // An empty parent gives a top-level folder. Otherwise the names are joined with "/": parent
  // "Work" and name "Old" give SGG CREATE "Work/Old".
  if (parent.empty()) {
    hr = FormatCommand(command, sizeof command, "SGG CREATE \"%s\"\r\n", quotedName.c_str());
  } else {
    hr = FormatCommand(command, sizeof command, "SGG CREATE \"%s/%s\"\r\n", quotedParent.c_str(),
                       quotedName.c_str());
  }
  if (FAILED(hr)) return hr;
  return RunCommand(command, commandTimeoutMs_);
}

}  // namespace norva::imap
