// The connection: connecting, the exchange of one command and its answer,
// and the handling of the completions that carry it.
#include "connection_object.h"

#include "completion_port_engine.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <arpa/inet.h>

namespace norva::imap {
namespace {

// The destructor checks every 30 ms whether the engine's workers have finished the completions
// already handed to this connection.
constexpr auto kInFlightPoll = std::chrono::milliseconds(30);
// WaitForPendingOperations checks every 1 ms whether the completions of posted operations have
// been handled.
constexpr auto kPendingPoll = std::chrono::milliseconds(1);

// Winsock codes after which the connection cannot carry another exchange.
constexpr DWORD kBrokenConnectionErrors[] = {WSAECONNABORTED, WSAECONNRESET, WSAENOBUFS,
                                             WSAENOTCONN,     WSAESHUTDOWN,  WSAECONNREFUSED};

}  // namespace

ConnectionObject::ConnectionObject() = default;

// The order matters. Close comes first, so the waits that follow concern a socket that is no
// longer open. WaitForPendingOperations runs before Unregister because it only waits while the
// engine still serves this connection. The final inFlight_ loop then covers completions the engine
// handed over before Unregister.
ConnectionObject::~ConnectionObject() {
  Close();
  WaitForPendingOperations();
  if (engine_) {
    engine_->Unregister(this);
    engine_ = nullptr;
  }
  while (inFlight_.load() > 0) std::this_thread::sleep_for(kInFlightPoll);
}

// host must not be null. A name of exactly 255 characters still fits: with its NUL it fills all
// 256 bytes of hostName_.
HRESULT ConnectionObject::SetHost(const char* host, DWORD port) {
  const std::size_t length = std::strlen(host);
  if (length > kMaxHostName) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(hostName_, host, length + 1);
  port_ = port;
  hostSet_ = true;
  return S_OK;
}

HRESULT ConnectionObject::Connect() {
  // Any old socket is closed, and its completions are drained, before the new socket exists, so
  // they cannot be taken for the new exchange's completions.
  Close();
  WaitForPendingOperations();
  SOCKET socket = INVALID_SOCKET;
  DWORD error = OpenStreamSocket(&socket);
  if (error) return WinsockHresult(error);
  in_addr address{};
  error = ResolveHostIPv4(hostName_, &address);
  if (!error) {
    serverAddress_ = sockaddr_in{};
    serverAddress_.sin_family = AF_INET;
    // Only the low 16 bits of the port are kept: a port of 65679 becomes 65679 & 0xFFFF = 143.
    serverAddress_.sin_port = htons(static_cast<std::uint16_t>(port_ & 0xFFFF));
    serverAddress_.sin_addr = address;
    error = ConnectSocket(socket, serverAddress_);
  }
  if (error) {
    CloseSocket(socket);
    return WinsockHresult(error);
  }
  // The completion key is this object, so the engine's workers route the socket's completions back
  // here. Without an engine the socket is closed and ERROR_INVALID_HANDLE is returned as an
  // HRESULT.
  const DWORD associated = engine_ ? engine_->Port().Associate(socket, reinterpret_cast<ULONG_PTR>(this))
                                   : ERROR_INVALID_HANDLE;
  if (associated) {
    CloseSocket(socket);
    return HRESULT_FROM_WIN32(associated);
  }
  // socket_ is published only after association, so IsBroken keeps reporting true until the socket
  // is fully set up.
  socket_.store(socket);
  return S_OK;
}

HRESULT ConnectionObject::Close() {
  SOCKET socket = socket_.load();
  // The compare-exchange lets only one of several concurrent callers shut and close the socket.
  // The others return S_OK.
  if (socket == INVALID_SOCKET || !socket_.compare_exchange_strong(socket, INVALID_SOCKET)) return S_OK;
  ShutdownSocket(socket);
  const DWORD error = CloseSocket(socket);
  return error ? HRESULT_FROM_WIN32(error) : S_OK;
}

bool ConnectionObject::IsBroken() const {
  if (socket_.load() == INVALID_SOCKET) return true;
  const HRESULT error = lastError_.load();
  // Only failures in the shape WinsockHresult produces (facility 0) are compared. For example,
  // WSAECONNRESET (10054) becomes 0x80002746, whose code 10054 matches. A HRESULT_FROM_WIN32 value
  // has facility 7 and never counts as broken.
  if (error >= 0 || HRESULT_FACILITY(error) != 0) return false;
  const DWORD code = static_cast<DWORD>(HRESULT_CODE(error));
  for (DWORD broken : kBrokenConnectionErrors) {
    if (code == broken) return true;
  }
  return false;
}

HRESULT ConnectionObject::SendCommand(std::string_view text, ResponseKind kind) {
  // Without a host, both halves are marked done and the event is set, so a waiter returns at once
  // instead of blocking.
  if (!hostSet_) {
    sendDone_ = 1;
    receiveDone_ = 1;
    Wake();
    return E_UNEXPECTED;
  }
  kind_ = kind;
  lastError_ = 0;
  // Both halves are open before anything is posted, so that no completion
  // can find the exchange finished early.
  sendText_ = text.data();
  // A view with no data means nothing is sent, as for the server's greeting. The exchange then
  // ends on the receive half alone.
  sendLength_ = text.data() ? text.size() : 0;
  sendDone_ = text.data() ? 0 : 1;
  {
    SpinLockGuard lock(bufferLock_);
    response_.Clear();
  }
  // The auto-reset event may still be set by a late wake from the previous exchange. Resetting it
  // before receiveDone_ is opened keeps that wake from ending this exchange.
  completion_.Reset();
  receiveDone_ = 0;
  // If the receive cannot be posted, nothing is sent. The error is stored, so IsBroken and
  // WaitForResponse can see it.
  HRESULT hr = PostNextReceive();
  if (FAILED(hr)) {
    lastError_ = hr;
    return hr;
  }
  if (!text.data()) return S_OK;
  bytesSent_ = 0;
  hr = PostCommandSend();
  // If the send fails, the receive posted just before it is still outstanding. Both halves are
  // closed and the waiter is woken; WaitForResponse then finds lastError_ negative and closes the
  // socket.
  if (FAILED(hr)) {
    lastError_ = hr;
    sendDone_ = 1;
    receiveDone_ = 1;
    Wake();
  }
  return hr;
}

HRESULT ConnectionObject::WaitForResponse(DWORD timeoutMs, Response* response) {
  // A stored error is checked before the time-out. It therefore wins even when the event was never
  // set, and the socket is closed. The returned text points into response_ and stays valid until
  // the next exchange clears it.
  const bool ended = completion_.Wait(timeoutMs);
  const HRESULT error = lastError_.load();
  if (error < 0) {
    Close();
    return error;
  }
  if (!ended) return WAIT_TIMEOUT_HR;
  SpinLockGuard lock(bufferLock_);
  response->text = response_.Data();
  response->length = response_.TextLength();
  return S_OK;
}

void ConnectionObject::OnCompletion(Overlapped* overlapped, DWORD bytes, bool succeeded, DWORD error) {
  if (!succeeded) {
    // A broken connection ends the exchange at once: the waiter finds the
    // error now instead of after its whole time-out.
    lastError_ = WinsockHresult(error);
    Wake();
    return;
  }
  // The send half ends when a completion reports the whole command length. The waiter is woken
  // only if the receive half is already done, because an exchange needs both halves.
  if (overlapped == &sendRecord_ && !sendDone_) {
    bytesSent_ += bytes;
    if (bytes == sendLength_) {
      sendDone_ = 1;
      if (receiveDone_) Wake();
    }
    return;
  }
  // Completions for a half that has already ended are dropped, for example a receive arriving
  // after the answer was complete.
  if (overlapped != &receiveRecord_ || receiveDone_) return;
  if (bytes == 0) {
    // The server closed the connection.
    receiveDone_ = 1;
    if (sendDone_) Wake();
    return;
  }
  // Another receive is posted only while the answer is incomplete. A failed append or repost
  // stores its error and ends the receive half.
  HRESULT hr = TakeReceivedBytes(bytes);
  if (SUCCEEDED(hr) && !receiveDone_) hr = PostNextReceive();
  if (FAILED(hr)) {
    lastError_ = hr;
    receiveDone_ = 1;
  }
  if (receiveDone_ && sendDone_) Wake();
}

void ConnectionObject::EndCompletion(Overlapped* overlapped) {
  // pendingOperations_ counts only this connection's own two records. inFlight_ drops for every
  // completion the engine handed over.
  if (overlapped == &sendRecord_ || overlapped == &receiveRecord_) pendingOperations_.fetch_sub(1);
  inFlight_.fetch_sub(1);
}

ResponseBuffer ConnectionObject::TakeResponse() {
  SpinLockGuard lock(bufferLock_);
  return std::move(response_);
}

HRESULT ConnectionObject::PostNextReceive() {
  // The counter is raised before posting. Otherwise a completion handled before PostReceive
  // returns could drive it below zero. If the post fails with anything other than 0 or
  // WSA_IO_PENDING, the count is taken back.
  pendingOperations_.fetch_add(1);
  const DWORD error = PostReceive(socket_.load(), receiveArea_, sizeof receiveArea_, &receiveRecord_);
  if (error == 0 || error == WSA_IO_PENDING) return S_OK;
  pendingOperations_.fetch_sub(1);
  return WinsockHresult(error);
}

HRESULT ConnectionObject::PostCommandSend() {
  pendingOperations_.fetch_add(1);
  const DWORD error = PostSend(socket_.load(), sendText_, sendLength_, &sendRecord_);
  if (error == 0 || error == WSA_IO_PENDING) return S_OK;
  pendingOperations_.fetch_sub(1);
  return WinsockHresult(error);
}

// EndsAnswer inspects the whole accumulated buffer against the expected kind. Only then is the
// final line break cut and the receive half closed.
HRESULT ConnectionObject::TakeReceivedBytes(DWORD bytes) {
  SpinLockGuard lock(bufferLock_);
  if (!response_.Append(receiveArea_, bytes)) return E_OUTOFMEMORY;
  if (response_.EndsAnswer(kind_.load())) {
    response_.CutFinalLineBreak();
    receiveDone_ = 1;
  }
  return S_OK;
}

// The wait gives up once there is no engine or the engine no longer serves this connection, since
// no completion could then lower the counter.
void ConnectionObject::WaitForPendingOperations() {
  while (pendingOperations_.load() > 0 && engine_ && engine_->Serves(this)) std::this_thread::sleep_for(kPendingPoll);
}

}  // namespace norva::imap
