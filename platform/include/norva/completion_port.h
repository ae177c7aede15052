// Overlapped IPv4 stream sockets driven by a completion port, on epoll.
//
// A socket is associated with one port under a key. A receive or send posted
// on it completes later, once: the port hands worker threads one completion
// at a time with the byte count, the key, the overlapped record that was
// posted and a success flag. A receive completes as soon as some data has
// arrived (zero bytes: the peer closed the connection); a send completes when
// every byte has been written. Closing a socket completes its pending
// operations with WSA_OPERATION_ABORTED. Failures carry Winsock error codes.
//
// Socket handles are never reused within a process, so a handle that has been
// closed can never reach another connection's socket.
#pragma once

#include <norva/types.h>

#include <cstddef>
#include <memory>

#include <netinet/in.h>

using SOCKET = std::uint64_t;
using ULONG_PTR = std::uintptr_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};

// System error codes a completion can carry besides the Winsock ones.
inline constexpr DWORD ERROR_NETNAME_DELETED = 64;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WSA_OPERATION_ABORTED = 995;
inline constexpr DWORD WSA_IO_PENDING = 997;

// Winsock error codes.
inline constexpr DWORD WSA_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD WSAEINTR = 10004;
inline constexpr DWORD WSAEBADF = 10009;
inline constexpr DWORD WSAEACCES = 10013;
inline constexpr DWORD WSAEFAULT = 10014;
inline constexpr DWORD WSAEINVAL = 10022;
inline constexpr DWORD WSAEMFILE = 10024;
inline constexpr DWORD WSAEWOULDBLOCK = 10035;
inline constexpr DWORD WSAEINPROGRESS = 10036;
inline constexpr DWORD WSAEALREADY = 10037;
inline constexpr DWORD WSAENOTSOCK = 10038;
inline constexpr DWORD WSAEDESTADDRREQ = 10039;
inline constexpr DWORD WSAEMSGSIZE = 10040;
inline constexpr DWORD WSAEPROTOTYPE = 10041;
inline constexpr DWORD WSAENOPROTOOPT = 10042;
inline constexpr DWORD WSAEPROTONOSUPPORT = 10043;
inline constexpr DWORD WSAESOCKTNOSUPPORT = 10044;
inline constexpr DWORD WSAEOPNOTSUPP = 10045;
inline constexpr DWORD WSAEPFNOSUPPORT = 10046;
inline constexpr DWORD WSAEAFNOSUPPORT = 10047;
inline constexpr DWORD WSAEADDRINUSE = 10048;
inline constexpr DWORD WSAEADDRNOTAVAIL = 10049;
inline constexpr DWORD WSAENETDOWN = 10050;
inline constexpr DWORD WSAENETUNREACH = 10051;
inline constexpr DWORD WSAENETRESET = 10052;
inline constexpr DWORD WSAECONNABORTED = 10053;
inline constexpr DWORD WSAECONNRESET = 10054;
inline constexpr DWORD WSAENOBUFS = 10055;
inline constexpr DWORD WSAEISCONN = 10056;
inline constexpr DWORD WSAENOTCONN = 10057;
inline constexpr DWORD WSAESHUTDOWN = 10058;
inline constexpr DWORD WSAETOOMANYREFS = 10059;
inline constexpr DWORD WSAETIMEDOUT = 10060;
inline constexpr DWORD WSAECONNREFUSED = 10061;
inline constexpr DWORD WSAELOOP = 10062;
inline constexpr DWORD WSAENAMETOOLONG = 10063;
inline constexpr DWORD WSAEHOSTDOWN = 10064;
inline constexpr DWORD WSAEHOSTUNREACH = 10065;
inline constexpr DWORD WSASYSCALLFAILURE = 10107;
inline constexpr DWORD WSAHOST_NOT_FOUND = 11001;
inline constexpr DWORD WSATRY_AGAIN = 11002;
inline constexpr DWORD WSANO_RECOVERY = 11003;
inline constexpr DWORD WSANO_DATA = 11004;

namespace norva {

// Identifies one posted operation: its address comes back with the
// operation's completion. It must stay in place until then.
struct Overlapped {};

// One dequeued completion.
struct Completion {
  // False for a failed operation (overlapped set, error = its Winsock code)
  // and for a dequeue that got nothing (overlapped null, error =
  // WAIT_TIMEOUT, or ERROR_INVALID_HANDLE once the port is closed).
  bool succeeded = false;
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  Overlapped* overlapped = nullptr;
  DWORD error = 0;
};

struct PortState;

// A completion port. Any number of threads may dequeue from it at once; each
// completion reaches exactly one of them.
class NORVA_API CompletionPort {
 public:
  CompletionPort();
  CompletionPort(const CompletionPort&) = delete;
  CompletionPort& operator=(const CompletionPort&) = delete;
  // Closes the port (see Close).
  ~CompletionPort();

  // Creates the port's poller; 0 or a system error code.
  DWORD Open();

  // Associates an open socket with the port; its completions carry key from
  // now on, and the socket becomes non-blocking. 0, ERROR_INVALID_HANDLE for
  // an unknown socket or a port that is not open, ERROR_INVALID_PARAMETER for
  // a socket already associated, or a system error code.
  DWORD Associate(SOCKET socket, ULONG_PTR key);

  // Takes the next completion, waiting at most timeoutMs (INFINITE: no
  // limit). Returns completion->succeeded.
  bool Dequeue(DWORD timeoutMs, Completion* completion);

  // Queues a completion of the caller's making; 0, or ERROR_INVALID_HANDLE
  // when the port is not open.
  DWORD Post(DWORD bytes, ULONG_PTR key, Overlapped* overlapped);

  // Wakes every dequeuing thread with ERROR_INVALID_HANDLE and drops the
  // completions not yet taken and those still to come.
  void Close();

 private:
  std::shared_ptr<PortState> state_;
};

// Opens an IPv4 stream socket (blocking until it is associated with a port).
// 0 or a Winsock error code.
NORVA_API DWORD OpenStreamSocket(SOCKET* socket);

// The first IPv4 address the system's resolver gives for host. 0 or a Winsock
// error code (WSAHOST_NOT_FOUND for an unknown name).
NORVA_API DWORD ResolveHostIPv4(const char* host, in_addr* address);

// Connects a socket that is not yet associated with a port, waiting as long
// as the system lets a connection attempt take. 0 or a Winsock error code.
NORVA_API DWORD ConnectSocket(SOCKET socket, const sockaddr_in& address);

// Posts a receive of at most length bytes into buffer, which must stay in
// place until the completion. Returns 0 when the receive has already
// completed (its completion is queued all the same), WSA_IO_PENDING when it
// will complete later, or a Winsock error code when it could not be posted (no
// completion follows). A length of 0 gives WSAEINVAL; a socket not associated
// with a port gives WSAENOTSOCK.
NORVA_API DWORD PostReceive(SOCKET socket, char* buffer, std::size_t length, Overlapped* overlapped);

// Posts a send of length bytes; the data must stay in place until the
// completion, which reports all of them. Results as for PostReceive.
NORVA_API DWORD PostSend(SOCKET socket, const char* data, std::size_t length, Overlapped* overlapped);

// Shuts down both directions of a connected socket. 0 or a Winsock error code.
NORVA_API DWORD ShutdownSocket(SOCKET socket);

// Closes a socket; its pending operations complete with
// WSA_OPERATION_ABORTED. 0, WSAENOTSOCK for an unknown handle, or a Winsock
// error code.
NORVA_API DWORD CloseSocket(SOCKET socket);

// The Winsock error code for an errno value (WSASYSCALLFAILURE when none
// matches).
NORVA_API DWORD WinsockErrorFromErrno(int err);

}  // namespace norva
