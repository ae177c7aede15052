#include "scripted_imap_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace norva::imap::testing {
namespace {

// Poll slice, so a blocked read notices stopping_ within 100 ms.
constexpr int kPollMs = 100;
// Longest a single Fill waits with no data before giving up.
constexpr auto kReadLimit = std::chrono::seconds(20);
// Longest Finish waits for connections to end on their own.
constexpr auto kFinishLimit = std::chrono::seconds(30);

// send may take only part of the data, so this loops. MSG_NOSIGNAL makes writing to a closed peer
// an error rather than SIGPIPE, and a return of 0 also counts as failure.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Gives the first 200 bytes with CR and LF made visible, for failure messages.
std::string Shown(const std::string& bytes) {
  std::string shown;
  for (char c : bytes.substr(0, 200)) {
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else shown += c;
  }
  return shown;
}

}  // namespace

// One accepted connection and its reading side.
class ScriptedImapServer::Session {
 public:
  Session(ScriptedImapServer& server, int fd, int index) : server_(server), fd_(fd), index_(index) {}
  ~Session() {
    // fd_ is -1 after a Close or Reset step, so the socket is never closed twice.
    if (fd_ >= 0) close(fd_);
  }

  // Stops at the first failing step. Close and Reset also return false, so the drain check only
  // runs after a script that ran to the end.
  void Run(const Script& script) {
    for (const Script::Step& step : script.steps_) {
      if (!RunStep(step)) return;
    }
    DrainUntilClosed();
  }

  // Greets the client, then answers each CRLF-terminated line with the responder's output until
  // the client closes or a send fails.
  void Respond(const Responder& responder, std::size_t pieceSize) {
    if (!SendPieces("* OK scripted server ready\r\n", pieceSize, Milliseconds(0))) return;
    for (;;) {
      std::optional<std::string> line = ReadLine();
      if (!line) return;
      Record(*line);
      if (!SendPieces(responder(*line), pieceSize, Milliseconds(0))) return;
    }
  }

 private:
  bool RunStep(const Script::Step& step) {
    using Kind = Script::Step::Kind;
    switch (step.kind) {
      case Kind::Send:
        return SendAll(fd_, step.bytes.data(), step.bytes.size());
      case Kind::Expect: {
        std::optional<std::string> line = ReadLine();
        if (!line) {
          Fail("expected '" + Shown(step.bytes) + "', the client sent nothing more");
          return false;
        }
        Record(*line);
        // The line has had its CRLF removed, so step.bytes is written without one.
        if (*line == step.bytes) return true;
        Fail("expected '" + Shown(step.bytes) + "', got '" + Shown(*line) + "'");
        return false;
      }
      case Kind::ExpectBytes: {
        // Raw bytes are recorded as-is, CRLFs included; that is what lets the append test find the
        // message plus CRLF in Received.
        std::optional<std::string> bytes = ReadBytes(step.count);
        if (!bytes) {
          Fail("expected " + std::to_string(step.count) + " bytes, the client sent fewer");
          return false;
        }
        Record(*bytes);
        return true;
      }
      case Kind::Pause:
        std::this_thread::sleep_for(step.gap);
        return true;
      case Kind::Close:
        // An orderly close: the client sees end of stream, which for a pending command means no
        // response.
        close(std::exchange(fd_, -1));
        return false;
      case Kind::Reset: {
        // Lingering with a zero timeout makes close send a reset instead of a FIN, so the client
        // sees the connection reset.
        linger abortive{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        close(std::exchange(fd_, -1));
        return false;
      }
      case Kind::SendInPieces:
        return SendPieces(step.bytes, step.count, step.gap);
    }
    return false;
  }

  bool SendPieces(const std::string& bytes, std::size_t pieceSize, Milliseconds gap) {
    // A piece size of 0 sends everything at once. Otherwise 12 bytes with a piece size of 5 go out
    // as 5, 5 and 2, with the gap only between pieces.
    if (pieceSize == 0) pieceSize = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
      if (at > 0 && gap.count() > 0) std::this_thread::sleep_for(gap);
      if (!SendAll(fd_, bytes.data() + at, std::min(pieceSize, bytes.size() - at))) return false;
    }
    return true;
  }

  // Reads more bytes into pending_; false at the end of the stream, on an
  // error, when the server stops or when nothing came for too long.
  bool Fill() {
    // The deadline restarts on every call, so the 20 seconds is counted per read, not per step.
    const auto deadline = std::chrono::steady_clock::now() + kReadLimit;
    while (!server_.stopping_) {
      pollfd readable{fd_, POLLIN, 0};
      const int ready = poll(&readable, 1, kPollMs);
      if (ready < 0) return false;
      if (ready == 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        continue;
      }
      char chunk[65536];
      const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      // A return of 0 means the client closed.
      if (got <= 0) return false;
      pending_.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
    return false;
  }

  // The line is returned without its CRLF; anything after it stays in pending_ for the next
  // ReadLine or ReadBytes.
  std::optional<std::string> ReadLine() {
    for (;;) {
      const std::size_t end = pending_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        return line;
      }
      if (!Fill()) return std::nullopt;
    }
  }

  std::optional<std::string> ReadBytes(std::size_t count) {
    while (pending_.size() < count) {
      if (!Fill()) return std::nullopt;
    }
    std::string bytes = pending_.substr(0, count);
    pending_.erase(0, count);
    return bytes;
  }

  // After its script, a connection expects nothing more from the client.
  void DrainUntilClosed() {
    // Ends as soon as any byte arrives, or when Fill fails because the client closed, the server
    // is stopping or 20 seconds pass in silence.
    while (pending_.empty() && Fill()) {
    }
    if (!pending_.empty()) Fail("unexpected bytes from the client: '" + Shown(pending_) + "'");
  }

  void Record(const std::string& entry) {
    std::lock_guard lock(server_.mutex_);
    // AcceptLoop adds the entry for index_ before the session thread starts, so indexing is in
    // range.
    server_.received_[static_cast<std::size_t>(index_)].push_back(entry);
  }

  void Fail(const std::string& failure) { server_.Fail("connection " + std::to_string(index_) + ": " + failure); }

  ScriptedImapServer& server_;
  int fd_;
  int index_;
  std::string pending_;
};

ScriptedImapServer::Script& ScriptedImapServer::Script::Send(std::string bytes) {
  steps_.push_back({Step::Kind::Send, std::move(bytes)});
  return *this;
}

ScriptedImapServer::Script& ScriptedImapServer::Script::SendInPieces(std::string bytes, std::size_t pieceSize,
                                                                     Milliseconds gap) {
  steps_.push_back({Step::Kind::SendInPieces, std::move(bytes), pieceSize, gap});
  return *this;
}

ScriptedImapServer::Script& ScriptedImapServer::Script::Expect(std::string line) {
  steps_.push_back({Step::Kind::Expect, std::move(line)});
  return *this;
}

ScriptedImapServer::Script& ScriptedImapServer::Script::ExpectBytes(std::size_t count) {
  steps_.push_back({Step::Kind::ExpectBytes, {}, count});
  return *this;
}

ScriptedImapServer::Script& ScriptedImapServer::Script::Pause(Milliseconds pause) {
  steps_.push_back({Step::Kind::Pause, {}, 0, pause});
  return *this;
}

ScriptedImapServer::Script& ScriptedImapServer::Script::Close() {
  steps_.push_back({Step::Kind::Close, {}});
  return *this;
}

ScriptedImapServer::Script& ScriptedImapServer::Script::Reset() {
  steps_.push_back({Step::Kind::Reset, {}});
  return *this;
}

ScriptedImapServer::Script& ScriptedImapServer::Script::LogIn(const std::string& loginArguments,
                                                              const std::string& capabilities) {
  return Send("* OK scripted server ready\r\n")
      .Expect("SGG CAPABILITY")
      .Send("* CAPABILITY " + capabilities + "\r\nSGG OK CAPABILITY completed\r\n")
      .Expect("SGG LOGIN " + loginArguments)
      .Send("SGG OK LOGIN completed\r\n");
}

ScriptedImapServer::ScriptedImapServer() {
  // The zeroed address has port 0, so the kernel picks a free port; getsockname reads it back.
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener_, 256);
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The pipe wakes AcceptLoop's poll when the server is destroyed; if pipe2 fails, both ends are
  // -1.
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedImapServer::~ScriptedImapServer() {
  stopping_ = true;
  // Setting stopping_ first lets the woken AcceptLoop return. The acceptor is joined before the
  // sessions because it is the only thread that adds to sessions_.
  if (wake_[1] >= 0 && write(wake_[1], "x", 1) < 0) {
  }
  acceptor_.join();
  for (auto& session : sessions_) session.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

void ScriptedImapServer::Add(Script script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
}

// The connection only gets a greeting; after that, its session expects the client to send nothing.
void ScriptedImapServer::AddDiscardedConnection() { Add(Script().Send("* OK scripted server ready\r\n")); }

void ScriptedImapServer::SetResponder(Responder responder, std::size_t pieceSize) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
  responderPieceSize_ = pieceSize;
}

void ScriptedImapServer::AcceptLoop() {
  for (;;) {
    pollfd ready[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // An infinite poll wakes either for a pending connection or for the destructor's pipe byte.
    if (poll(ready, 2, -1) < 0) continue;
    if (stopping_) return;
    if (!(ready[0].revents & POLLIN)) continue;
    // Counted as live before it leaves the queue, so that Finish always sees
    // it one way or the other.
    live_++;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      live_--;
      continue;
    }
    std::optional<Script> script;
    Responder responder;
    std::size_t pieceSize = 0;
    int index = 0;
    {
      std::lock_guard lock(mutex_);
      index = accepted_++;
      received_.emplace_back();
      if (!scripts_.empty()) {
        script = std::move(scripts_.front());
        scripts_.pop_front();
      } else {
        responder = responder_;
        pieceSize = responderPieceSize_;
      }
    }
    // With no script and no responder, the connection counts as a failure and is closed at once.
    if (!script && !responder) {
      Fail("connection " + std::to_string(index) + ": not expected");
      close(fd);
      live_--;
      continue;
    }
    // The lock is held while adding the thread because Finish swaps sessions_ out under the same
    // mutex.
    std::lock_guard lock(mutex_);
    sessions_.emplace_back([this, fd, index, script = std::move(script), responder, pieceSize] {
      {
        Session session(*this, fd, index);
        if (script) {
          session.Run(*script);
        } else {
          session.Respond(responder, pieceSize);
        }
      }
      // live_ drops only after the Session is destroyed and its socket closed, so Finish cannot
      // see zero while the socket is still open.
      live_--;
    });
  }
}

void ScriptedImapServer::Fail(std::string failure) {
  std::lock_guard lock(mutex_);
  failures_.push_back(std::move(failure));
}

std::vector<std::string> ScriptedImapServer::Finish() {
  const auto deadline = std::chrono::steady_clock::now() + kFinishLimit;
  // Connections still waiting to be accepted are taken first; sessions end
  // when their client closes, and stuck ones are ended here.
  auto waitingToBeAccepted = [this] {
    pollfd ready{listener_, POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
  };
  // Waits while a connection sits unaccepted or a session is still running, up to the 30-second
  // limit.
  while ((waitingToBeAccepted() || live_.load() > 0) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Makes every Fill return within one poll slice, so stuck sessions end and can be joined.
  stopping_ = true;
  std::vector<std::thread> sessions;
  {
    std::lock_guard lock(mutex_);
    // Threads are joined outside the lock because sessions still call Record and Fail, which take
    // it.
    sessions.swap(sessions_);
  }
  for (auto& session : sessions) session.join();
  std::lock_guard lock(mutex_);
  // Queued scripts with no matching connection are reported as one failure with their count.
  if (!scripts_.empty()) failures_.push_back(std::to_string(scripts_.size()) + " script(s) never used");
  return failures_;
}

std::vector<std::vector<std::string>> ScriptedImapServer::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

}  // namespace norva::imap::testing
