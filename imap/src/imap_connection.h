// The IMAP4 session connection: logs in with the credentials it keeps, logs
// in again when its socket broke, and runs the folder and message commands
// of one session, one at a time, always with the tag "SGG".
#pragma once

#include "capabilities.h"
#include "connection_object.h"
#include "fetched_message.h"
#include "spin_lock.h"
#include "tagged_response.h"

#include <norva/bstr.h>
#include <norva/clock.h>
#include <norva/interfaces.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace norva::imap {

// Waits of the commands, in milliseconds.
inline constexpr DWORD kCommandTimeoutMs = 60000;
inline constexpr DWORD kNoopTimeoutMs = 3000;
inline constexpr DWORD kLogoutTimeoutMs = 1000;
// How long Expunge holds the session after the server's answer.
inline constexpr DWORD kExpungePauseMs = 1000;

// The longest user name or password kept, in bytes.
inline constexpr std::size_t kMaxCredential = 255;
// The longest session id kept, in UTF-16 units.
inline constexpr std::size_t kMaxSessionId = 63;

// What a log-in is made with and every later reconnection repeats, in the
// thread's ANSI code page.
struct LogOnCredentials {
  std::string user;
  std::string password;
};

class CPop3ConnectionObject : public ConnectionObject {
 public:
  CPop3ConnectionObject();
  // Deletes the attachment directory with everything in it, if there is one.
  ~CPop3ConnectionObject() override;

  // Session operations. Each sets the last-use tick (Noop the keep-alive
  // tick) and runs under the command lock. Server refusals give
  // E_SERVER_REFUSED with the server's text as the error description; a
  // server that closed the connection without answering gives E_NO_RESPONSE.
  // Names are UTF-16 and reach the server in the thread's ANSI code page; a
  // name (or user name or password) with CR, LF or NUL in it gives
  // E_INVALIDARG before anything is sent.

  // Keeps the credentials and logs in: connect, greeting, CAPABILITY, LOGIN.
  // User and password are in the thread's ANSI code page.
  HRESULT LogIn(const char* user, const char* password);
  // Connects again and logs in with the kept credentials.
  HRESULT Reconnect();

  HRESULT SelectFolder(std::u16string_view folder);
  HRESULT DeleteFolder(std::u16string_view folder);
  HRESULT RenameFolder(std::u16string_view oldName, std::u16string_view newName);
  // parent empty: a top-level folder; else parent "/" name.
  HRESULT CreateFolder(std::u16string_view parent, std::u16string_view name);
  // Message numbers are sequence numbers in the selected folder.
  HRESULT MarkDeleted(LONG number);
  HRESULT Expunge();
  HRESULT CopyMail(LONG number, std::u16string_view folder);
  // The message reaches the server in the system ANSI code page and is
  // stored with the \Seen flag.
  HRESULT AppendMail(std::u16string_view folder, std::u16string_view message);
  // Any complete answer within 3 seconds counts as success.
  HRESULT Noop();
  // Sends LOGOUT unless the connection is broken; waits at most 1 second.
  HRESULT Logout();

  // Fetches a whole message (FETCH BODY[], which marks it seen). text, when
  // given, receives the message without its final line break, or no text
  // when the answer carried none; stream, when given, a new memory stream of
  // the same bytes. A NO answer gives E_SERVER_REFUSED with the server's
  // text; BAD or no status gives E_FAIL without a description.
  HRESULT FetchMessage(LONG number, FetchedMessage* text, IStream** stream);

  // The session id the session table files this connection under; more than
  // 63 units give 0x8007007A.
  HRESULT SetSessionId(std::u16string_view sessionId);
  std::u16string_view SessionId() const { return sessionId_; }

  // The directory that received this session's attachments.
  void SetAttachmentDirectory(std::u16string directory) { attachmentDirectory_ = std::move(directory); }
  const std::u16string& AttachmentDirectory() const { return attachmentDirectory_; }

  // The folder of the last successful SELECT, or null.
  const Bstr& SelectedFolder() const { return selectedFolder_; }

  DWORD LastUseTick() const { return lastUseTick_.load(std::memory_order_relaxed); }
  DWORD LastKeepAliveTick() const { return lastKeepAliveTick_.load(std::memory_order_relaxed); }

  DWORD Capabilities() const { return capabilities_; }
  const std::vector<std::string>& AuthMechanisms() const { return authMechanisms_; }

  // How long the commands that wait 60 seconds wait.
  void SetCommandTimeout(DWORD timeoutMs) { commandTimeoutMs_ = timeoutMs; }

  // Building blocks of the commands, for the operations built on this
  // connection. They expect the command lock to be held.
  SpinLock& CommandLock() { return commandLock_; }
  void MarkUse() { lastUseTick_.store(GetTickCount(), std::memory_order_relaxed); }
  void MarkKeepAlive() { lastKeepAliveTick_.store(GetTickCount(), std::memory_order_relaxed); }
  // Reconnects when IsBroken.
  HRESULT ReconnectIfBroken();
  // SendCommand, then WaitForResponse.
  HRESULT Exchange(std::string_view command, ResponseKind kind, DWORD timeoutMs, Response* response);
  // A null answer gives E_NO_RESPONSE; anything but an OK status gives
  // E_SERVER_REFUSED with the status line's text reported.
  HRESULT CheckAnswer(const Response& response);
  // The same, handing out the parts of the answer.
  HRESULT CheckAnswer(const Response& response, TaggedResponse* parts);
  // A tagged exchange whose answer is checked.
  HRESULT RunCommand(std::string_view command, DWORD timeoutMs);

 private:
  HRESULT SelectFolderLocked(std::u16string_view folder);
  HRESULT ReadCapabilities();
  HRESULT SendLogin();
  HRESULT FetchMessageLocked(LONG number, FetchedMessage* text, IStream** stream);

  std::u16string attachmentDirectory_;
  std::u16string sessionId_;
  std::atomic<DWORD> lastUseTick_{0};
  std::atomic<DWORD> lastKeepAliveTick_{0};
  DWORD commandTimeoutMs_ = kCommandTimeoutMs;
  SpinLock commandLock_;
  Bstr selectedFolder_;
  DWORD capabilities_ = 0;
  std::vector<std::string> authMechanisms_;
  LogOnCredentials credentials_;
};

}  // namespace norva::imap
