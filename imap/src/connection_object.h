// One overlapped TCP connection to a server, driven by the engine's
// completion port: a caller hands it a command line and the kind of answer
// to wait for, then blocks until the worker threads have received the whole
// answer.
#pragma once

#include "response_buffer.h"
#include "spin_lock.h"

#include <norva/completion_port.h>
#include <norva/sync_event.h>

#include <atomic>
#include <string_view>

#include <netinet/in.h>

namespace norva::imap {

class CompletionPortEngine;

// Bytes of the area every receive is posted into.
inline constexpr std::size_t kReceiveAreaSize = 32768;
// The longest host name taken.
inline constexpr std::size_t kMaxHostName = 255;

// A socket error as an HRESULT: 0x80000000 | the Winsock code.
constexpr HRESULT WinsockHresult(DWORD code) { return static_cast<HRESULT>(0x80000000u | code); }

// The answer of an exchange: a view of the connection's response buffer,
// valid until its next exchange. text is null when the server closed the
// connection without sending anything; it is NUL-terminated at length.
struct Response {
  char* text = nullptr;
  std::size_t length = 0;
};

class ConnectionObject {
 public:
  ConnectionObject();
  ConnectionObject(const ConnectionObject&) = delete;
  ConnectionObject& operator=(const ConnectionObject&) = delete;
  // Closes the socket, leaves the engine's registry and waits until no worker
  // is handling a completion for this connection any more.
  virtual ~ConnectionObject();

  // Where Connect goes; a host name of more than 255 characters gives
  // 0x8007007A. Only the low 16 bits of port are used.
  HRESULT SetHost(const char* host, DWORD port);
  // The engine whose completion port carries this connection's I/O.
  void AttachTo(CompletionPortEngine* engine) { engine_ = engine; }

  // Closes any socket, opens a new one, resolves the host (first IPv4
  // address), connects and associates the socket with the engine's port.
  // Socket failures give 0x80000000 | Winsock code; the association's failure
  // gives the system error as an HRESULT.
  HRESULT Connect();
  // Closes the socket if it is open (one closer wins).
  HRESULT Close();
  // The socket is closed, or the last error is a plain socket error of a
  // connection that cannot go on (aborted, reset, no buffer space, not
  // connected, shut down, refused).
  bool IsBroken() const;

  // Starts an exchange: posts a receive and, unless text has no data (a
  // default-constructed view), a send of text, which must stay valid until
  // the exchange ends. Only one exchange runs at a time.
  HRESULT SendCommand(std::string_view text, ResponseKind kind);
  // Waits at most timeoutMs for the exchange to end. A failure stored by the
  // exchange closes the socket and is returned; an answer not complete in
  // time gives 0x80070102 and leaves the socket open.
  HRESULT WaitForResponse(DWORD timeoutMs, Response* response);

  // Called by the engine's workers for each completion of this connection.
  void OnCompletion(Overlapped* overlapped, DWORD bytes, bool succeeded, DWORD error);
  // The number of completions being handled for this connection: the engine
  // raises it under its registry lock before handing a completion over, and
  // lowers it when the completion has been handled.
  void BeginCompletion() { inFlight_.fetch_add(1); }
  void EndCompletion(Overlapped* overlapped);

  const char* HostName() const { return hostName_; }
  DWORD Port() const { return port_; }
  HRESULT LastError() const { return lastError_.load(); }

 protected:
  // Hands the whole answer over to the caller (the connection then has none).
  ResponseBuffer TakeResponse();

 private:
  HRESULT PostNextReceive();
  HRESULT PostCommandSend();
  // Appends received bytes and tests for the end of the answer.
  HRESULT TakeReceivedBytes(DWORD bytes);
  void Wake() { completion_.Set(); }
  // Waits until every posted operation has had its completion handled, so
  // that nothing of an earlier socket reaches a later exchange (as long as
  // completions can reach this connection at all).
  void WaitForPendingOperations();

  char hostName_[kMaxHostName + 1] = {};
  DWORD port_ = 0;
  CompletionPortEngine* engine_ = nullptr;
  std::atomic<SOCKET> socket_{INVALID_SOCKET};
  sockaddr_in serverAddress_{};
  bool hostSet_ = false;

  SpinLock bufferLock_;
  Event completion_{Event::Mode::AutoReset};
  std::atomic<HRESULT> lastError_{0};
  std::atomic<ResponseKind> kind_{ResponseKind::Tagged};
  std::atomic<std::size_t> bytesSent_{0};
  const char* sendText_ = nullptr;
  std::atomic<std::size_t> sendLength_{0};
  ResponseBuffer response_;
  char receiveArea_[kReceiveAreaSize];
  Overlapped sendRecord_;
  Overlapped receiveRecord_;
  std::atomic<std::uint32_t> sendDone_{1};
  std::atomic<std::uint32_t> receiveDone_{1};
  std::atomic<LONG> inFlight_{0};
  // Posted operations whose completion has not been handled yet.
  std::atomic<LONG> pendingOperations_{0};
};

}  // namespace norva::imap
