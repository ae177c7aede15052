#include <norva/clock.h>
#include <norva/completion_port.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using norva::Completion;
using norva::CompletionPort;
using norva::Overlapped;

// A listening socket on 127.0.0.1 with a port of the system's choosing.
class Listener {
 public:
  // Binding port 0 lets the system pick a free port, and getsockname reads the chosen port back so
  // Address can give it to connecting sockets.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 128);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }

  // Converts the port to network order, so Loopback(0) asks the system to choose a port when used
  // in bind.
  static sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  sockaddr_in Address() const { return Loopback(port_); }
  // Blocks until a connection is queued on the listening socket and returns -1 on failure, which
  // Connect asserts against.
  int Accept() const { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A connected socket of the layer on one side and a plain descriptor on the
// other (the peer).
struct Connection {
  // The layer socket is released through norva::CloseSocket and the peer through close. Tests that
  // close either one themselves reset the member, so the destructor does not close it a second
  // time.
  SOCKET socket = INVALID_SOCKET;
  int peer = -1;

  ~Connection() {
    if (socket != INVALID_SOCKET) norva::CloseSocket(socket);
    if (peer >= 0) close(peer);
  }
};

// Connects first and accepts second; the kernel completes the handshake into the backlog, so
// accept finds the connection waiting. A failed ASSERT here returns only from this helper.
void Connect(const Listener& listener, Connection* connection) {
  ASSERT_EQ(norva::OpenStreamSocket(&connection->socket), 0u);
  ASSERT_EQ(norva::ConnectSocket(connection->socket, listener.Address()), 0u);
  connection->peer = listener.Accept();
  ASSERT_GE(connection->peer, 0);
}

// A linger of zero seconds makes close send a reset instead of an orderly end of stream, so the
// layer's side sees WSAECONNRESET rather than a zero-byte receive. Setting *peer to -1 keeps
// ~Connection from closing it again.
void ResetPeer(int* peer) {
  linger abortive{1, 0};
  setsockopt(*peer, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  close(*peer);
  *peer = -1;
}

class CompletionPortTest : public ::testing::Test {
 protected:
  // The port must be open before Associate, and the socket must be connected first; every socket
  // completion afterwards carries kKey.
  void SetUp() override {
    ASSERT_EQ(port_.Open(), 0u);
    Connect(listener_, &connection_);
    ASSERT_EQ(port_.Associate(connection_.socket, kKey), 0u);
  }

  // The next completion, failing the test when none comes within 5 seconds.
  Completion Next() {
    // The return value of Dequeue is ignored; only a timeout is flagged, so a completion that
    // reports any other failure still reaches the test's own checks.
    Completion completion;
    port_.Dequeue(5000, &completion);
    EXPECT_NE(completion.error, WAIT_TIMEOUT) << "no completion came";
    return completion;
  }

  // Waits 50 ms and requires both a false return and WAIT_TIMEOUT in the error field, which is how
  // an empty queue shows that no extra completion was produced.
  void ExpectNothingQueued() {
    Completion completion;
    EXPECT_FALSE(port_.Dequeue(50, &completion));
    EXPECT_EQ(completion.error, WAIT_TIMEOUT);
  }

  // Passed to Associate in SetUp; tests compare completion.key against it to show the
  // association's key comes back on socket completions.
  static constexpr ULONG_PTR kKey = 0x5eed;
  CompletionPort port_;
  Listener listener_;
  Connection connection_;
  // The address of each record is how a completion names its operation, so the records must stay
  // alive while an operation is pending, which fixture membership ensures.
  Overlapped receiveRecord_;
  Overlapped sendRecord_;
  char area_[256] = {};
};

TEST_F(CompletionPortTest, ReceivePostedBeforeTheDataCompletesWhenItArrives) {
  // With nothing sent yet, the receive can only pend, and no completion may appear until data
  // arrives.
  ASSERT_EQ(norva::PostReceive(connection_.socket, area_, sizeof area_, &receiveRecord_), WSA_IO_PENDING);
  ExpectNothingQueued();
  // Twelve bytes written by the peer must arrive as one completion of exactly 12 bytes, copied
  // into area_. The final check shows each receive yields exactly one completion.
  ASSERT_EQ(write(connection_.peer, "* OK hello\r\n", 12), 12);
  Completion completion = Next();
  EXPECT_TRUE(completion.succeeded);
  EXPECT_EQ(completion.bytes, 12u);
  EXPECT_EQ(completion.key, kKey);
  EXPECT_EQ(completion.overlapped, &receiveRecord_);
  EXPECT_EQ(std::string(area_, 12), "* OK hello\r\n");
  ExpectNothingQueued();
}

TEST_F(CompletionPortTest, ReceivePostedAfterTheDataCompletesAtOnceAndStillQueuesItsCompletion) {
  ASSERT_EQ(write(connection_.peer, "abc", 3), 3);
  // The pause lets the three bytes reach the receive buffer, so PostReceive succeeds at once with
  // 0. A completion is still queued, so callers must wait for it even after immediate success.
  std::this_thread::sleep_for(20ms);
  ASSERT_EQ(norva::PostReceive(connection_.socket, area_, sizeof area_, &receiveRecord_), 0u);
  Completion completion = Next();
  EXPECT_TRUE(completion.succeeded);
  EXPECT_EQ(completion.bytes, 3u);
  EXPECT_EQ(completion.overlapped, &receiveRecord_);
}

TEST_F(CompletionPortTest, PeerClosingCompletesTheReceiveWithZeroBytes) {
  ASSERT_EQ(norva::PostReceive(connection_.socket, area_, sizeof area_, &receiveRecord_), WSA_IO_PENDING);
  // An orderly close ends the stream, which completes the receive as a success of zero bytes.
  // Clearing peer stops the destructor from closing it twice.
  close(connection_.peer);
  connection_.peer = -1;
  Completion completion = Next();
  EXPECT_TRUE(completion.succeeded);
  EXPECT_EQ(completion.bytes, 0u);
  EXPECT_EQ(completion.overlapped, &receiveRecord_);
}

TEST_F(CompletionPortTest, PeerResetFailsTheReceiveWithConnectionReset) {
  ASSERT_EQ(norva::PostReceive(connection_.socket, area_, sizeof area_, &receiveRecord_), WSA_IO_PENDING);
  // A reset fails the receive instead of ending it, yet the completion still carries both the
  // record and the socket's key.
  ResetPeer(&connection_.peer);
  Completion completion = Next();
  EXPECT_FALSE(completion.succeeded);
  EXPECT_EQ(completion.error, WSAECONNRESET);
  EXPECT_EQ(completion.overlapped, &receiveRecord_);
  EXPECT_EQ(completion.key, kKey);
}

TEST_F(CompletionPortTest, SendCompletesOnceWithEveryByteWhenThePeerIsSlow) {
  // 8 << 20 is 8,388,608 bytes, larger than the socket buffers, so the send must pend. The pattern
  // i * 7 + i / 4099 keeps shifting, so lost, repeated or reordered chunks would not compare
  // equal.
  std::string data(8 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4099);
  const DWORD posted = norva::PostSend(connection_.socket, data.data(), data.size(), &sendRecord_);
  EXPECT_EQ(posted, WSA_IO_PENDING) << "8 MiB cannot fit into the socket buffers";
  ExpectNothingQueued();
  std::string received;
  std::vector<char> chunk(65536);
  // The peer reads in chunks of up to 65,536 bytes until it has every byte; ASSERT_GT stops the
  // test if the stream ends or fails early.
  while (received.size() < data.size()) {
    const ssize_t got = read(connection_.peer, chunk.data(), chunk.size());
    ASSERT_GT(got, 0);
    received.append(chunk.data(), static_cast<std::size_t>(got));
  }
  // The send completes once, with bytes equal to the full 8 MiB rather than a partial count, and
  // the next check confirms that no second completion follows.
  Completion completion = Next();
  EXPECT_TRUE(completion.succeeded);
  EXPECT_EQ(completion.bytes, data.size());
  EXPECT_EQ(completion.overlapped, &sendRecord_);
  EXPECT_TRUE(received == data);
  ExpectNothingQueued();
}

TEST_F(CompletionPortTest, ClosingTheSocketAbortsItsPendingReceiveAndSend) {
  std::string data(8 << 20, 'x');
  ASSERT_EQ(norva::PostReceive(connection_.socket, area_, sizeof area_, &receiveRecord_), WSA_IO_PENDING);
  ASSERT_EQ(norva::PostSend(connection_.socket, data.data(), data.size(), &sendRecord_), WSA_IO_PENDING);
  // Closing the layer socket aborts both pending operations. std::exchange keeps the old handle
  // for the later checks while stopping ~Connection from closing it again.
  ASSERT_EQ(norva::CloseSocket(connection_.socket), 0u);
  const SOCKET closed = std::exchange(connection_.socket, INVALID_SOCKET);
  std::vector<Overlapped*> aborted;
  for (int i = 0; i < 2; ++i) {
    Completion completion = Next();
    EXPECT_FALSE(completion.succeeded);
    EXPECT_EQ(completion.error, WSA_OPERATION_ABORTED);
    aborted.push_back(completion.overlapped);
  }
  // The receive's abort is expected before the send's, in the order the two were posted.
  EXPECT_EQ(aborted, (std::vector<Overlapped*>{&receiveRecord_, &sendRecord_}));
  ExpectNothingQueued();
  // Once closed, the handle is no longer accepted: both posting and closing it again report
  // WSAENOTSOCK.
  EXPECT_EQ(norva::PostReceive(closed, area_, sizeof area_, &receiveRecord_), WSAENOTSOCK);
  EXPECT_EQ(norva::CloseSocket(closed), WSAENOTSOCK);
}

TEST_F(CompletionPortTest, ShuttingDownEndsAPendingReceiveWithZeroBytesBeforeItReturns) {
  ASSERT_EQ(norva::PostReceive(connection_.socket, area_, sizeof area_, &receiveRecord_), WSA_IO_PENDING);
  ASSERT_EQ(norva::ShutdownSocket(connection_.socket), 0u);
  Completion completion;
  // A timeout of 0 shows the receive's completion is already queued when ShutdownSocket returns,
  // not delivered later.
  ASSERT_TRUE(port_.Dequeue(0, &completion));
  EXPECT_EQ(completion.bytes, 0u);
  EXPECT_EQ(completion.overlapped, &receiveRecord_);
  char byte = 0;
  EXPECT_EQ(read(connection_.peer, &byte, 1), 0) << "the peer sees the end of the stream";
}

TEST_F(CompletionPortTest, PostsThatCannotBeMadeFailAtOnceWithoutACompletion) {
  // A zero length or a missing record is rejected with WSAEINVAL before anything is queued.
  EXPECT_EQ(norva::PostReceive(connection_.socket, area_, 0, &receiveRecord_), WSAEINVAL);
  EXPECT_EQ(norva::PostReceive(connection_.socket, area_, sizeof area_, nullptr), WSAEINVAL);
  SOCKET unassociated = INVALID_SOCKET;
  ASSERT_EQ(norva::OpenStreamSocket(&unassociated), 0u);
  // A socket never associated with a port cannot post, and both post kinds report WSAENOTSOCK.
  EXPECT_EQ(norva::PostReceive(unassociated, area_, sizeof area_, &receiveRecord_), WSAENOTSOCK);
  EXPECT_EQ(norva::PostSend(unassociated, "x", 1, &sendRecord_), WSAENOTSOCK);
  // A socket already associated with a port cannot be associated again under another key.
  EXPECT_EQ(port_.Associate(connection_.socket, 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(norva::CloseSocket(unassociated), 0u);
  ResetPeer(&connection_.peer);
  // The pause lets the reset reach the layer's socket, so the next send fails at once with
  // WSAECONNRESET and, as checked next, queues nothing.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(norva::PostSend(connection_.socket, "x", 1, &sendRecord_), WSAECONNRESET);
  ExpectNothingQueued();
}

TEST(CompletionPortQueue, PostedPacketsComeBackAsTheyWereAndDequeueTimesOut) {
  CompletionPort port;
  ASSERT_EQ(port.Open(), 0u);
  Overlapped record;
  Completion completion;
  const auto start = std::chrono::steady_clock::now();
  // On an empty port the call waits at least the full 100 ms, returns false, sets WAIT_TIMEOUT and
  // leaves overlapped null.
  EXPECT_FALSE(port.Dequeue(100, &completion));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_EQ(completion.error, WAIT_TIMEOUT);
  EXPECT_EQ(completion.overlapped, nullptr);
  // Post places a packet on the queue directly, and Dequeue returns its bytes, key and record
  // unchanged.
  ASSERT_EQ(port.Post(42, 0xBABEFACE, &record), 0u);
  ASSERT_TRUE(port.Dequeue(0, &completion));
  EXPECT_EQ(completion.bytes, 42u);
  EXPECT_EQ(completion.key, 0xBABEFACEu);
  EXPECT_EQ(completion.overlapped, &record);
}

TEST(CompletionPortQueue, ClosingThePortReleasesEveryWaitingThread) {
  CompletionPort port;
  ASSERT_EQ(port.Open(), 0u);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      Completion completion;
      // Only a dequeue that fails with ERROR_INVALID_HANDLE counts. The counter is atomic because
      // all four threads may increment it at once.
      if (!port.Dequeue(INFINITE, &completion) && completion.error == ERROR_INVALID_HANDLE) ++released;
    });
  }
  // The pause gives the threads time to block inside Dequeue before Close runs.
  std::this_thread::sleep_for(50ms);
  port.Close();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(released.load(), 4);
  // After Close, posting to the port also reports ERROR_INVALID_HANDLE.
  EXPECT_EQ(port.Post(0, 1, nullptr), ERROR_INVALID_HANDLE);
}

TEST(CompletionPortSockets, ResolvingAndConnectingReportWinsockCodes) {
  in_addr address{};
  ASSERT_EQ(norva::ResolveHostIPv4("localhost", &address), 0u);
  EXPECT_EQ(ntohl(address.s_addr), INADDR_LOOPBACK);
  ASSERT_EQ(norva::ResolveHostIPv4("127.0.0.1", &address), 0u);
  // An empty host name resolves to nothing and reports WSAHOST_NOT_FOUND.
  EXPECT_EQ(norva::ResolveHostIPv4("", &address), WSAHOST_NOT_FOUND);

  std::uint16_t unusedPort = 0;
  {
    // The Listener binds a free port and closes it at the end of this scope, so the port is very
    // likely unused and a connect to it is refused.
    Listener closedAgain;
    unusedPort = ntohs(closedAgain.Address().sin_port);
  }
  SOCKET socket = INVALID_SOCKET;
  ASSERT_EQ(norva::OpenStreamSocket(&socket), 0u);
  EXPECT_EQ(norva::ConnectSocket(socket, Listener::Loopback(unusedPort)), WSAECONNREFUSED);
  EXPECT_EQ(norva::CloseSocket(socket), 0u);
}

TEST(CompletionPortSockets, ErrnoValuesBecomeTheWinsockCodesCallersTestFor) {
  struct Case {
    int err;
    DWORD winsock;
  };
  // ENOMEM and ENOBUFS both become WSAENOBUFS, and EPIPE becomes WSAESHUTDOWN. Zero maps to zero,
  // and EDOM, which the table lists only as an unmatched case, falls to WSASYSCALLFAILURE.
  const Case cases[] = {
      {ECONNABORTED, WSAECONNABORTED}, {ECONNRESET, WSAECONNRESET}, {ENOBUFS, WSAENOBUFS},
      {ENOMEM, WSAENOBUFS},           {ENOTCONN, WSAENOTCONN},     {EPIPE, WSAESHUTDOWN},
      {ECONNREFUSED, WSAECONNREFUSED}, {ETIMEDOUT, WSAETIMEDOUT},   {EHOSTUNREACH, WSAEHOSTUNREACH},
      {EAGAIN, WSAEWOULDBLOCK},       {0, 0u},                     {EDOM, WSASYSCALLFAILURE},
  };
  for (const Case& c : cases) EXPECT_EQ(norva::WinsockErrorFromErrno(c.err), c.winsock) << std::strerror(c.err);
}

// Many sockets, each sending and receiving at once through one port served
// by several threads, while some sockets are closed in the middle: every
// posted operation completes exactly once, and every byte arrives in order.
class CompletionPortStress : public ::testing::Test {
 protected:
  // 24 sockets served by 6 workers, each sending and receiving 384 << 10 = 393,216 bytes.
  static constexpr int kSockets = 24;
  static constexpr int kWorkers = 6;
  static constexpr std::size_t kBytesEachWay = 384 << 10;

  // Each outstanding flag is set before a post and swapped back to false by the completion; a
  // completion that finds its flag already false is counted as a duplicate. Each ended flag marks
  // one direction as finished for good. posts and completions must end up equal.
  struct Endpoint {
    int index = 0;
    SOCKET socket = INVALID_SOCKET;
    bool closedOnPurpose = false;
    Overlapped receiveRecord;
    Overlapped sendRecord;
    std::atomic<bool> receiveOutstanding{false};
    std::atomic<bool> sendOutstanding{false};
    std::atomic<bool> receiveEnded{false};
    std::atomic<bool> sendEnded{false};
    std::size_t received = 0;  // touched only by the thread handling the receive
    std::size_t sent = 0;      // touched only by the thread handling the send
    std::atomic<int> posts{0};
    std::atomic<int> completions{0};
    std::vector<char> receiveArea;
    std::string sendData;
    // One generator per direction, seeded per socket, picks post sizes so each run splits the
    // streams the same way.
    std::mt19937 receiveRandom;
    std::mt19937 sendRandom;
  };

  // Mixes the socket index in so that sockets' streams differ at the same offset. For example,
  // index 3 at offset 2 gives 265, which becomes the byte 9.
  static char PatternByte(int index, std::size_t offset) { return static_cast<char>(offset * 131 + index); }

  // Sizes run from 1 to 16,384 bytes. The flag and count are set before posting, because another
  // worker may dequeue the completion before PostReceive returns. An immediate failure queues no
  // completion, so the count is undone and the receive direction ends.
  void PostNextReceive(Endpoint& endpoint) {
    std::uniform_int_distribution<std::size_t> size(1, endpoint.receiveArea.size());
    endpoint.receiveOutstanding = true;
    endpoint.posts++;
    const DWORD result = norva::PostReceive(endpoint.socket, endpoint.receiveArea.data(), size(endpoint.receiveRandom),
                                            &endpoint.receiveRecord);
    if (result == 0 || result == WSA_IO_PENDING) return;
    endpoint.posts--;
    endpoint.receiveOutstanding = false;
    endpoint.receiveEnded = true;
  }

  // The length is capped at what is left to send. For example, with 390,000 bytes sent and a draw
  // of 20,000, it sends 3,216 bytes. Data is taken from offset sent, so the echo returns the
  // pattern in order.
  void PostNextSend(Endpoint& endpoint) {
    std::uniform_int_distribution<std::size_t> size(1, 48 << 10);
    const std::size_t length = std::min(size(endpoint.sendRandom), kBytesEachWay - endpoint.sent);
    endpoint.sendOutstanding = true;
    endpoint.posts++;
    const DWORD result =
        norva::PostSend(endpoint.socket, endpoint.sendData.data() + endpoint.sent, length, &endpoint.sendRecord);
    if (result == 0 || result == WSA_IO_PENDING) return;
    endpoint.posts--;
    endpoint.sendOutstanding = false;
    endpoint.sendEnded = true;
  }

  void Handle(const Completion& completion) {
    // Packets from the poster thread carry key 0. Every socket's key is its Endpoint address,
    // given to Associate.
    if (completion.key == 0) {
      packetsSeen_++;
      return;
    }
    auto& endpoint = *reinterpret_cast<Endpoint*>(completion.key);
    endpoint.completions++;
    if (completion.overlapped == &endpoint.receiveRecord) {
      if (!endpoint.receiveOutstanding.exchange(false)) duplicates_++;
      // A failed or zero-byte receive ends the direction without posting again, which is what the
      // sockets closed on purpose produce.
      if (!completion.succeeded || completion.bytes == 0) {
        endpoint.receiveEnded = true;
        return;
      }
      // Each byte is checked against the pattern at its offset in the whole stream, which catches
      // reordering across successive receives.
      for (DWORD i = 0; i < completion.bytes; ++i) {
        if (endpoint.receiveArea[i] != PatternByte(endpoint.index, endpoint.received + i)) corrupted_++;
      }
      endpoint.received += completion.bytes;
      if (endpoint.received == kBytesEachWay) {
        endpoint.receiveEnded = true;
        return;
      }
      PostNextReceive(endpoint);
    } else if (completion.overlapped == &endpoint.sendRecord) {
      if (!endpoint.sendOutstanding.exchange(false)) duplicates_++;
      if (!completion.succeeded) {
        endpoint.sendEnded = true;
        return;
      }
      // A send may complete with fewer bytes than posted, so the count advances by what was
      // reported and the next post continues from there.
      endpoint.sent += completion.bytes;
      if (endpoint.sent == kBytesEachWay) {
        endpoint.sendEnded = true;
        return;
      }
      PostNextSend(endpoint);
    } else {
      strays_++;
    }
  }

  // Polled from the main thread. A socket counts as done only when both directions have ended and
  // nothing is outstanding, so sockets closed on purpose finish only after their aborted
  // completions come back.
  bool AllEnded() const {
    for (const auto& endpoint : endpoints_) {
      if (!endpoint->receiveEnded || !endpoint->sendEnded) return false;
      if (endpoint->receiveOutstanding || endpoint->sendOutstanding) return false;
    }
    return true;
  }

  CompletionPort port_;
  std::vector<std::unique_ptr<Endpoint>> endpoints_;
  std::atomic<int> duplicates_{0};
  std::atomic<int> corrupted_{0};
  std::atomic<int> strays_{0};
  std::atomic<int> packetsSeen_{0};
};

TEST_F(CompletionPortStress, EveryOperationCompletesExactlyOnce) {
  ASSERT_EQ(port_.Open(), 0u);
  Listener listener;
  std::vector<std::thread> echoes;
  for (int i = 0; i < kSockets; ++i) {
    auto endpoint = std::make_unique<Endpoint>();
    endpoint->index = i;
    // Sockets 5, 11, 17 and 23 are closed in the middle of the run; their byte totals are not
    // checked later.
    endpoint->closedOnPurpose = i % 6 == 5;
    endpoint->receiveRandom.seed(static_cast<unsigned>(i));
    endpoint->sendRandom.seed(static_cast<unsigned>(i) + 1000);
    endpoint->receiveArea.resize(16 << 10);
    endpoint->sendData.resize(kBytesEachWay);
    for (std::size_t b = 0; b < kBytesEachWay; ++b) endpoint->sendData[b] = PatternByte(i, b);
    ASSERT_EQ(norva::OpenStreamSocket(&endpoint->socket), 0u);
    ASSERT_EQ(norva::ConnectSocket(endpoint->socket, listener.Address()), 0u);
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    // The unique_ptr keeps each Endpoint at a fixed address while endpoints_ grows, so the pointer
    // stays valid as a key.
    ASSERT_EQ(port_.Associate(endpoint->socket, reinterpret_cast<ULONG_PTR>(endpoint.get())), 0u);
    // The peer sends back whatever it receives.
    echoes.emplace_back([peer] {
      // Echoes up to 32 KiB at a time and writes each chunk back in full. MSG_NOSIGNAL turns a
      // write to a closed socket into an error instead of SIGPIPE. The loop ends at end of stream
      // or on error, then closes the peer.
      std::vector<char> buffer(32 << 10);
      for (;;) {
        const ssize_t got = read(peer, buffer.data(), buffer.size());
        if (got <= 0) break;
        ssize_t written = 0;
        while (written < got) {
          const ssize_t put = send(peer, buffer.data() + written, static_cast<std::size_t>(got - written), MSG_NOSIGNAL);
          if (put <= 0) break;
          written += put;
        }
        if (written < got) break;
      }
      close(peer);
    });
    endpoints_.push_back(std::move(endpoint));
  }

  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // Each worker blocks with no timeout and stops at the first packet carrying the stop key; all
    // other packets go to Handle.
    workers.emplace_back([this] {
      for (;;) {
        Completion completion;
        port_.Dequeue(INFINITE, &completion);
        if (completion.key == 0xBABEFACE) return;
        Handle(completion);
      }
    });
  }
  // The first posts are made after the workers are running, so their completions are served at
  // once.
  for (auto& endpoint : endpoints_) {
    PostNextReceive(*endpoint);
    PostNextSend(*endpoint);
  }
  // Packets of the caller's own making mix with the socket completions.
  std::thread poster([this] {
    // 2000 packets with key 0 and no record, mixed in with the socket traffic; Handle counts them
    // in packetsSeen_.
    for (int i = 0; i < 2000; ++i) port_.Post(0, 0, nullptr);
  });
  // The pause lets traffic get under way, so the closes abort operations that are in progress.
  std::this_thread::sleep_for(20ms);
  for (auto& endpoint : endpoints_) {
    if (endpoint->closedOnPurpose) norva::CloseSocket(endpoint->socket);
  }
  poster.join();

  // Polls every 10 ms for up to 120 seconds.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!AllEnded() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(AllEnded()) << "some operation never completed";
  // One stop packet per worker, since each worker returns after taking one.
  for (int w = 0; w < kWorkers; ++w) port_.Post(0, 0xBABEFACE, nullptr);
  for (auto& worker : workers) worker.join();
  for (auto& endpoint : endpoints_) {
    // The remaining sockets are closed only after the workers have stopped. This ends their echo
    // threads' streams, so the joins below can finish.
    if (!endpoint->closedOnPurpose) norva::CloseSocket(endpoint->socket);
  }
  for (auto& echo : echoes) echo.join();

  EXPECT_EQ(duplicates_.load(), 0);
  EXPECT_EQ(corrupted_.load(), 0);
  EXPECT_EQ(strays_.load(), 0);
  EXPECT_EQ(packetsSeen_.load(), 2000);
  for (const auto& endpoint : endpoints_) {
    // Equal counts mean every accepted post produced exactly one completion.
    EXPECT_EQ(endpoint->completions.load(), endpoint->posts.load()) << "socket " << endpoint->index;
    if (!endpoint->closedOnPurpose) {
      EXPECT_EQ(endpoint->received, kBytesEachWay) << "socket " << endpoint->index;
      EXPECT_EQ(endpoint->sent, kBytesEachWay) << "socket " << endpoint->index;
    }
  }
}

}  // namespace
