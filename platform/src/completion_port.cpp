// The completion port: a queue of completions that any number of threads
// dequeue from, fed by the posting threads and by one poller thread that
// waits on epoll for sockets whose pending operations can go on.
#include "completion_port_internal.h"

#include <norva/clock.h>
#include <norva/files.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace norva {
namespace {

// The epoll key of the wake-up descriptor; socket handles start at 1.
constexpr std::uint64_t kWakeKey = 0;
// Events beyond this many per wait are left for the next epoll_wait.
constexpr int kEventsPerWait = 64;

// A completion that carries only an error, for the Dequeue calls that take nothing from the queue.
Completion NothingDequeued(DWORD error) {
  Completion completion;
  completion.error = error;
  return completion;
}

}  // namespace

PortState::~PortState() {
  if (epollFd >= 0) close(epollFd);
  if (wakeFd >= 0) close(wakeFd);
}

void PortState::Enqueue(const Completion& completion) {
  {
    std::lock_guard lock(mutex);
    // Completions arriving after the port closed are dropped without notice.
    if (!open) return;
    queue.push_back(completion);
  }
  // Notifies after the lock is released, waking one waiting Dequeue.
  ready.notify_one();
}

void PortState::Poll() {
  epoll_event events[kEventsPerWait];
  for (;;) {
    const int count = epoll_wait(epollFd, events, kEventsPerWait, -1);
    if (count < 0) {
      // EINTR is retried; any other error ends the poller thread.
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < count; ++i) {
      // The wake-up event ends the poller at once, leaving the rest of that batch unhandled; only
      // Stop writes it.
      if (events[i].data.u64 == kWakeKey) return;
      HandleReadiness(events[i].data.u64, events[i].events);
    }
  }
}

void PortState::HandleReadiness(SOCKET socket, std::uint32_t events) {
  // The shared_ptr keeps the entry alive while it is handled, even if it is removed from the
  // lookup meanwhile.
  std::shared_ptr<SocketEntry> entry = FindSocket(socket);
  if (!entry) return;
  std::lock_guard lock(entry->mutex);
  // With the entry's mutex held, a socket closed or moved to another port since the event is
  // skipped.
  if (entry->closed || entry->port.get() != this) return;
  // Errors and hangups drive both directions, so pending operations on either side get to see
  // them.
  if (events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) ProgressReceives(*entry);
  if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) ProgressSends(*entry);
}

void PortState::Stop() {
  if (poller.joinable()) {
    const std::uint64_t one = 1;
    // The poller is woken and joined before the queue closes, so no readiness handling can enqueue
    // afterwards.
    while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    poller.join();
  }
  {
    std::lock_guard lock(mutex);
    // Queued completions are discarded; waiters woken by notify_all see open false and return
    // ERROR_INVALID_HANDLE.
    open = false;
    queue.clear();
  }
  ready.notify_all();
}

CompletionPort::CompletionPort() = default;

CompletionPort::~CompletionPort() { Close(); }

DWORD CompletionPort::Open() {
  // A port opens once; a second Open fails while state_ is set.
  if (state_) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<PortState> state;
  try {
    state = std::make_shared<PortState>();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  state->epollFd = epoll_create1(EPOLL_CLOEXEC);
  // Each early return drops state, whose destructor closes any descriptor opened so far.
  if (state->epollFd < 0) return Win32ErrorFromErrno(errno);
  state->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wakeFd < 0) return Win32ErrorFromErrno(errno);
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.u64 = kWakeKey;
  if (epoll_ctl(state->epollFd, EPOLL_CTL_ADD, state->wakeFd, &wake) != 0) return Win32ErrorFromErrno(errno);
  state->open = true;
  try {
    // The poller starts only after every descriptor is set up and open is true.
    state->poller = std::thread([raw = state.get()] { raw->Poll(); });
  } catch (const std::system_error&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  state_ = std::move(state);
  return ERROR_SUCCESS;
}

bool CompletionPort::Dequeue(DWORD timeoutMs, Completion* completion) {
  if (!state_) {
    *completion = NothingDequeued(ERROR_INVALID_HANDLE);
    return false;
  }
  PortState& state = *state_;
  std::unique_lock lock(state.mutex);
  auto hasWork = [&state] { return !state.queue.empty() || !state.open; };
  if (timeoutMs == INFINITE) {
    state.ready.wait(lock, hasWork);
  } else if (!state.ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), hasWork)) {
    *completion = NothingDequeued(WAIT_TIMEOUT);
    return false;
  }
  if (!state.open) {
    *completion = NothingDequeued(ERROR_INVALID_HANDLE);
    return false;
  }
  *completion = state.queue.front();
  state.queue.pop_front();
  // The result is the completion's own success flag, so a dequeued failed operation returns false
  // with completion filled, while a timeout or closed port returns false carrying only an error.
  return completion->succeeded;
}

DWORD CompletionPort::Post(DWORD bytes, ULONG_PTR key, Overlapped* overlapped) {
  if (!state_) return ERROR_INVALID_HANDLE;
  {
    std::lock_guard lock(state_->mutex);
    // Checked here so a closed port is reported; Enqueue checks again because Close may run in
    // between.
    if (!state_->open) return ERROR_INVALID_HANDLE;
  }
  Completion completion;
  completion.succeeded = true;
  completion.bytes = bytes;
  completion.key = key;
  completion.overlapped = overlapped;
  state_->Enqueue(completion);
  return ERROR_SUCCESS;
}

void CompletionPort::Close() {
  // Stop can run again safely, since the poller is joined only while joinable; the destructor
  // calls Close.
  if (state_) state_->Stop();
}

}  // namespace norva
