// What the completion port's units share: the state of a port, the state of
// a socket, and the process-wide table that maps socket handles to sockets.
#pragma once

#include <norva/completion_port.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace norva {

struct PendingReceive {
  char* buffer;
  std::size_t length;
  Overlapped* overlapped;
};

struct PendingSend {
  const char* data;
  std::size_t length;
  std::size_t written;
  Overlapped* overlapped;
};

// One socket. Every field is guarded by mutex; the descriptor is used only
// while mutex is held and the socket is not closed, so it is never used after
// the system may have handed its number to another file.
struct SocketEntry {
  explicit SocketEntry(int descriptor) : fd(descriptor) {}

  std::mutex mutex;
  int fd;
  bool closed = false;
  std::shared_ptr<PortState> port;
  ULONG_PTR key = 0;
  std::deque<PendingReceive> receives;
  std::deque<PendingSend> sends;
};

// One port: the queue of completions and the poller thread that turns socket
// readiness into completions.
struct PortState {
  PortState() = default;
  PortState(const PortState&) = delete;
  PortState& operator=(const PortState&) = delete;
  ~PortState();

  // Queues a completion for one dequeuing thread; dropped once closed.
  void Enqueue(const Completion& completion);
  // Runs on the poller thread until Stop.
  void Poll();
  void HandleReadiness(SOCKET socket, std::uint32_t events);
  // Ends the poller thread and closes the queue.
  void Stop();

  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Completion> queue;
  bool open = false;

  int epollFd = -1;
  int wakeFd = -1;
  std::thread poller;
};

// Goes on with the socket's pending receives (sends) for as long as the
// socket has data (room); each one that ends is queued as a completion. The
// caller holds the socket's mutex; the socket is open and associated.
void ProgressReceives(SocketEntry& socket);
void ProgressSends(SocketEntry& socket);

// The socket behind a handle, or null once it is closed.
std::shared_ptr<SocketEntry> FindSocket(SOCKET socket);

}  // namespace norva
