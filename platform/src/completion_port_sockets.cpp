// Sockets of the completion port: the process-wide handle table, opening,
// resolving, connecting, associating with a port, shutting down and closing.
#include "completion_port_internal.h"

#include <norva/files.h>

#include <cerrno>
#include <new>
#include <shared_mutex>
#include <unordered_map>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norva {
namespace {

// Handles are handed out in increasing order and never reused.
class SocketTable {
 public:
  // Allocates the entry before taking the exclusive lock, so the lock covers only the counter step
  // and the insert. Handles run 1, 2, 3 and so on. Either allocation can throw std::bad_alloc,
  // which OpenStreamSocket catches.
  SOCKET Add(int fd) {
    auto entry = std::make_shared<SocketEntry>(fd);
    std::unique_lock lock(mutex_);
    const SOCKET handle = next_++;
    entries_.emplace(handle, std::move(entry));
    return handle;
  }

  // A shared lock lets lookups run side by side. The returned shared_ptr keeps the entry alive
  // after a concurrent Remove, so the caller can still lock the entry's mutex and then see closed
  // set.
  std::shared_ptr<SocketEntry> Find(SOCKET socket) {
    std::shared_lock lock(mutex_);
    auto found = entries_.find(socket);
    return found == entries_.end() ? nullptr : found->second;
  }

  // Hands the table's reference to the caller. An unknown or already removed handle gives null, so
  // a second CloseSocket on one handle returns WSAENOTSOCK.
  std::shared_ptr<SocketEntry> Remove(SOCKET socket) {
    std::unique_lock lock(mutex_);
    auto found = entries_.find(socket);
    if (found == entries_.end()) return nullptr;
    auto entry = std::move(found->second);
    entries_.erase(found);
    return entry;
  }

 private:
  std::shared_mutex mutex_;
  std::unordered_map<SOCKET, std::shared_ptr<SocketEntry>> entries_;
  // Starts at 1, so 0 is never a handle.
  SOCKET next_ = 1;
};

// One table for the whole process. The code below reaches every socket through it.
SocketTable sockets;

// Any getaddrinfo code not listed becomes WSANO_RECOVERY. For EAI_SYSTEM the reason is in errno,
// which is read straight after getaddrinfo returns.
DWORD WinsockErrorFromResolver(int code) {
  switch (code) {
    case EAI_NONAME:
      return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
      return WSATRY_AGAIN;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return WSANO_DATA;
    case EAI_MEMORY:
      return WSA_NOT_ENOUGH_MEMORY;
    case EAI_SYSTEM:
      return WinsockErrorFromErrno(errno);
    default:
      return WSANO_RECOVERY;
  }
}

// Waits for a connection attempt that a signal interrupted to finish.
DWORD FinishInterruptedConnect(int fd) {
  // An infinite timeout (-1) waits until the socket is writable, which is when the connection
  // attempt has ended one way or the other. EINTR just polls again.
  pollfd writable{fd, POLLOUT, 0};
  while (poll(&writable, 1, -1) < 0) {
    if (errno != EINTR) return WinsockErrorFromErrno(errno);
  }
  int error = 0;
  socklen_t length = sizeof error;
  // The attempt's own result is in SO_ERROR, not in errno. errno is used only when getsockopt
  // itself fails.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return WinsockErrorFromErrno(errno);
  return WinsockErrorFromErrno(error);
}

// Fails every pending operation of a socket with error.
void AbortPending(SocketEntry& entry, DWORD error) {
  // Each failure completion carries the socket's key, the operation's overlapped and error.
  // Nothing here sets bytes.
  auto fail = [&entry, error](Overlapped* overlapped) {
    Completion completion;
    completion.key = entry.key;
    completion.overlapped = overlapped;
    completion.error = error;
    entry.port->Enqueue(completion);
  };
  // Receives fail before sends, each in queue order. The queues are emptied only after every
  // completion is queued.
  for (const PendingReceive& receive : entry.receives) fail(receive.overlapped);
  for (const PendingSend& send : entry.sends) fail(send.overlapped);
  entry.receives.clear();
  entry.sends.clear();
}

}  // namespace

// Exposes the table, which is private to this unit, to the I/O code.
std::shared_ptr<SocketEntry> FindSocket(SOCKET socket) { return sockets.Find(socket); }

DWORD OpenStreamSocket(SOCKET* socket) {
  // An IPv4 stream socket, close-on-exec. It stays blocking until Associate sets O_NONBLOCK.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return WinsockErrorFromErrno(errno);
  // If the table cannot grow, the descriptor is closed so it does not leak, and *socket is left
  // unwritten.
  try {
    *socket = sockets.Add(fd);
  } catch (const std::bad_alloc&) {
    close(fd);
    return WSAENOBUFS;
  }
  return 0;
}

// The hints allow only IPv4 stream results, and only the first result is used.
DWORD ResolveHostIPv4(const char* host, in_addr* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = getaddrinfo(host, nullptr, &hints, &found);
  if (code != 0) return WinsockErrorFromResolver(code);
  // From here on, every return frees the result list.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
  if (!found || found->ai_family != AF_INET) return WSANO_DATA;
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  return 0;
}

DWORD ConnectSocket(SOCKET socket, const sockaddr_in& address) {
  auto entry = sockets.Find(socket);
  if (!entry) return WSAENOTSOCK;
  std::lock_guard lock(entry->mutex);
  // Associate makes the socket non-blocking, so a connect is accepted only before association. An
  // associated socket gets WSAEISCONN.
  if (entry->port) return WSAEISCONN;
  if (connect(entry->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  // A connect interrupted by a signal goes on in the background. Calling connect again would not
  // wait for it, so the code polls for the outcome instead.
  if (errno != EINTR) return WinsockErrorFromErrno(errno);
  return FinishInterruptedConnect(entry->fd);
}

DWORD CompletionPort::Associate(SOCKET socket, ULONG_PTR key) {
  // A port without state, such as one that never opened, cannot take sockets.
  if (!state_) return ERROR_INVALID_HANDLE;
  auto entry = sockets.Find(socket);
  if (!entry) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(entry->mutex);
  // A socket can be associated with only one port, once.
  if (entry->port) return ERROR_INVALID_PARAMETER;
  const int flags = fcntl(entry->fd, F_GETFL);
  // Non-blocking mode makes recv and send return EAGAIN rather than hold the socket's mutex while
  // waiting.
  if (flags < 0 || fcntl(entry->fd, F_SETFL, flags | O_NONBLOCK) != 0) return Win32ErrorFromErrno(errno);
  epoll_event interest{};
  // Edge-triggered events come once per change of state, so the progress loops keep going until an
  // operation reports Blocked. EPOLLRDHUP also reports the peer closing its side.
  interest.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  // The event carries the table handle, not the descriptor. A readiness event that arrives after
  // CloseSocket then finds no entry, even if the descriptor number has been given to another file.
  interest.data.u64 = socket;
  if (epoll_ctl(state_->epollFd, EPOLL_CTL_ADD, entry->fd, &interest) != 0) return Win32ErrorFromErrno(errno);
  // The port and key are recorded only after epoll registration succeeds. A failure leaves the
  // socket unassociated, though O_NONBLOCK stays set.
  entry->port = state_;
  entry->key = key;
  return ERROR_SUCCESS;
}

DWORD ShutdownSocket(SOCKET socket) {
  auto entry = sockets.Find(socket);
  if (!entry) return WSAENOTSOCK;
  std::lock_guard lock(entry->mutex);
  if (shutdown(entry->fd, SHUT_RDWR) != 0) return WinsockErrorFromErrno(errno);
  // The pending operations end now, the same way whichever thread looks first:
  // receives with zero bytes, sends with WSAESHUTDOWN.
  if (entry->port) {
    // Only an associated socket can hold pending operations, because a post needs a port
    // (CheckPostable).
    ProgressReceives(*entry);
    ProgressSends(*entry);
  }
  return 0;
}

DWORD CloseSocket(SOCKET socket) {
  // Removing the handle first means later lookups fail. A holder of the entry sees closed once it
  // takes the mutex.
  auto entry = sockets.Remove(socket);
  if (!entry) return WSAENOTSOCK;
  std::lock_guard lock(entry->mutex);
  entry->closed = true;
  if (entry->port) {
    // The descriptor leaves the port's epoll set while it is still open. The result of epoll_ctl
    // is not checked.
    epoll_ctl(entry->port->epollFd, EPOLL_CTL_DEL, entry->fd, nullptr);
    AbortPending(*entry, WSA_OPERATION_ABORTED);
  }
  // The descriptor is closed whether or not the socket was associated.
  return close(entry->fd) == 0 ? 0 : WinsockErrorFromErrno(errno);
}

}  // namespace norva
