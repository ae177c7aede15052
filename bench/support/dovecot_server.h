// The IMAP server a benchmark runs against: either one already running that
// tests/imap/dovecot/start-dovecot started (named by its port and
// directory), or a new private one this process starts with start-dovecot
// and stops with stop-dovecot at the end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norva::bench {

class DovecotServer {
 public:
  DovecotServer() = default;
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;
  // Stops a server this object started.
  ~DovecotServer();

  // Starts a new server knowing the given users ("name:password"). False,
  // with the reason on stderr, when it does not come up.
  bool Start(const std::vector<std::string>& users);
  // Uses a server someone else started and will stop.
  void Attach(std::uint16_t port, std::string directory);
  // The server of a run: the running one that port and directory name, or,
  // when both are empty, a new one (Start). False, with the reason on
  // stderr, for a bad port, only one of the two, or a failed start.
  bool Open(const std::string& port, const std::string& directory, const std::vector<std::string>& users);

  std::uint16_t Port() const { return port_; }
  const std::string& Directory() const { return directory_; }
  // The master process, from the pid file Dovecot keeps in its base
  // directory; -1 when it cannot be read.
  pid_t MasterPid() const;

 private:
  std::uint16_t port_ = 0;
  std::string directory_;
  bool startedHere_ = false;
};

// Where start-dovecot and stop-dovecot are.
std::string DovecotScript(const char* name);

}  // namespace norva::bench
