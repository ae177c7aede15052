// A small IMAP server for tests, listening on 127.0.0.1 on a free port. Each
// connection it accepts follows the next script handed to it: lines it
// expects from the client and bytes it answers with, in as many pieces and
// with as many pauses as the test asks for, then a close, an abortive reset,
// or silence. Whatever a client sends beyond its script is recorded as a
// failure.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norva::imap::testing {

class ScriptedImapServer {
 public:
  using Milliseconds = std::chrono::milliseconds;

  class Script {
   public:
    // Sends bytes at once.
    Script& Send(std::string bytes);
    // Sends bytes in pieces of pieceSize, pausing gap between pieces.
    Script& SendInPieces(std::string bytes, std::size_t pieceSize, Milliseconds gap);
    // Expects the client's next line (without its CR LF) to be exactly line.
    Script& Expect(std::string line);
    // Expects count more bytes (a literal with its final CR LF) and records
    // them.
    Script& ExpectBytes(std::size_t count);
    Script& Pause(Milliseconds pause);
    // Closes the connection in the orderly way.
    Script& Close();
    // Resets the connection (the client sees "connection reset").
    Script& Reset();

    // The opening of a session: greeting, CAPABILITY (announcing
    // capabilities), and LOGIN with the given arguments as they appear on the
    // line, answered OK.
    Script& LogIn(const std::string& loginArguments, const std::string& capabilities = "IMAP4rev1");

   private:
    friend class ScriptedImapServer;
    struct Step {
      enum class Kind { Send, SendInPieces, Expect, ExpectBytes, Pause, Close, Reset } kind;
      std::string bytes = {};
      std::size_t count = 0;
      Milliseconds gap{0};
    };
    std::vector<Step> steps_;
  };

  // Answers every command of a connection that has no script: the function
  // maps a command line (without CR LF) to the whole answer, which is sent in
  // pieces of the given size.
  using Responder = std::function<std::string(const std::string& line)>;

  ScriptedImapServer();
  ScriptedImapServer(const ScriptedImapServer&) = delete;
  ScriptedImapServer& operator=(const ScriptedImapServer&) = delete;
  ~ScriptedImapServer();

  std::uint16_t Port() const { return port_; }

  // The script of the next connection accepted.
  void Add(Script script);
  // A connection that the client opens and closes again at once (a log-on
  // connects once more before it logs in): greeting, then nothing.
  void AddDiscardedConnection();
  // Connections beyond the scripts are answered by responder, the greeting
  // first.
  void SetResponder(Responder responder, std::size_t pieceSize);

  // Waits (at most 30 seconds) until every connection has ended, and returns
  // what went wrong: a line that differed from the script, bytes beyond it,
  // scripts never used.
  std::vector<std::string> Finish();

  // What each connection received, in order: lines without CR LF, and
  // literals as one entry each.
  std::vector<std::vector<std::string>> Received();
  int ConnectionsAccepted() const { return accepted_.load(); }

 private:
  class Session;

  void AcceptLoop();
  void Fail(std::string failure);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> live_{0};
  std::mutex mutex_;
  std::deque<Script> scripts_;
  Responder responder_;
  std::size_t responderPieceSize_ = 0;
  std::vector<std::string> failures_;
  std::vector<std::vector<std::string>> received_;
  std::vector<std::thread> sessions_;
  std::thread acceptor_;
};

}  // namespace norva::imap::testing
