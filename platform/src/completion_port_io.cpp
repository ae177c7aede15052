// Posting receives and sends, and carrying pending ones on as far as the
// socket allows. An operation is tried at once when nothing is queued before
// it; what cannot finish waits for the poller, which is woken by every change
// of the socket's state (edge-triggered), so no readiness is missed.
#include "completion_port_internal.h"

#include <cerrno>

#include <sys/socket.h>

namespace norva {
namespace {

enum class Attempt { Done, Blocked, Failed };

struct Outcome {
  Attempt attempt;
  DWORD bytes;
  DWORD error;
};

Outcome TryReceive(int fd, const PendingReceive& receive) {
  for (;;) {
    const ssize_t got = recv(fd, receive.buffer, receive.length, 0);
    if (got >= 0) return {Attempt::Done, static_cast<DWORD>(got), 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Attempt::Blocked, 0, 0};
    return {Attempt::Failed, 0, WinsockErrorFromErrno(errno)};
  }
}

Outcome TrySend(int fd, PendingSend& send) {
  while (send.written < send.length) {
    const ssize_t put = ::send(fd, send.data + send.written, send.length - send.written, MSG_NOSIGNAL);
    if (put >= 0) {
      send.written += static_cast<std::size_t>(put);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Attempt::Blocked, 0, 0};
    return {Attempt::Failed, 0, WinsockErrorFromErrno(errno)};
  }
  return {Attempt::Done, static_cast<DWORD>(send.length), 0};
}

void Complete(SocketEntry& socket, Overlapped* overlapped, const Outcome& outcome) {
  Completion completion;
  completion.succeeded = outcome.attempt == Attempt::Done;
  completion.bytes = outcome.bytes;
  completion.key = socket.key;
  completion.overlapped = overlapped;
  completion.error = outcome.error;
  socket.port->Enqueue(completion);
}

// Whether a post can go to the socket: it is open and associated with a
// port. The caller holds the socket's mutex.
DWORD CheckPostable(const SocketEntry& socket) { return socket.closed || !socket.port ? WSAENOTSOCK : 0; }

}  // namespace

void ProgressReceives(SocketEntry& socket) {
  while (!socket.receives.empty()) {
    const PendingReceive receive = socket.receives.front();
    const Outcome outcome = TryReceive(socket.fd, receive);
    if (outcome.attempt == Attempt::Blocked) return;
    socket.receives.pop_front();
    Complete(socket, receive.overlapped, outcome);
  }
}

void ProgressSends(SocketEntry& socket) {
  while (!socket.sends.empty()) {
    PendingSend& send = socket.sends.front();
    const Outcome outcome = TrySend(socket.fd, send);
    if (outcome.attempt == Attempt::Blocked) return;
    Overlapped* overlapped = send.overlapped;
    socket.sends.pop_front();
    Complete(socket, overlapped, outcome);
  }
}

namespace {

// Tries an operation at once when none of its kind waits before it on the
// socket, and queues it otherwise (or when the socket is not ready).
template <class Pending, class Queue, class Try>
DWORD PostOperation(SOCKET handle, Pending pending, Queue SocketEntry::*queue, Try tryNow) {
  auto socket = FindSocket(handle);
  if (!socket) return WSAENOTSOCK;
  std::lock_guard lock(socket->mutex);
  if (const DWORD error = CheckPostable(*socket)) return error;
  auto& waiting = (*socket).*queue;
  if (!waiting.empty()) {
    waiting.push_back(pending);
    return WSA_IO_PENDING;
  }
  const Outcome outcome = tryNow(socket->fd, pending);
  switch (outcome.attempt) {
    case Attempt::Blocked:
      waiting.push_back(pending);
      return WSA_IO_PENDING;
    case Attempt::Failed:
      return outcome.error;
    case Attempt::Done:
      break;
  }
  Complete(*socket, pending.overlapped, outcome);
  return 0;
}

}  // namespace

DWORD PostReceive(SOCKET handle, char* buffer, std::size_t length, Overlapped* overlapped) {
  if (!buffer || length == 0 || !overlapped) return WSAEINVAL;
  return PostOperation(handle, PendingReceive{buffer, length, overlapped}, &SocketEntry::receives,
                       [](int fd, PendingReceive& receive) { return TryReceive(fd, receive); });
}

DWORD PostSend(SOCKET handle, const char* data, std::size_t length, Overlapped* overlapped) {
  if ((!data && length) || !overlapped) return WSAEINVAL;
  return PostOperation(handle, PendingSend{data, length, 0, overlapped}, &SocketEntry::sends,
                       [](int fd, PendingSend& send) { return TrySend(fd, send); });
}

}  // namespace norva
