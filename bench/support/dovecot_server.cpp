// Starting, attaching to and stopping the private Dovecot.
#include "dovecot_server.h"

#include "child_process.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace norva::bench {

// NORVA_DOVECOT_SCRIPTS is a string literal, joined with "/" at compile time.
std::string DovecotScript(const char* name) { return std::string(NORVA_DOVECOT_SCRIPTS "/") + name; }

DovecotServer::~DovecotServer() {
  // An attached server is left running; only one this object started is stopped, by its directory.
  if (!startedHere_) return;
  std::vector<std::string> output;
  if (!RunToEnd({DovecotScript("stop-dovecot"), directory_}, &output))
    std::fprintf(stderr, "stopping Dovecot in %s failed\n", directory_.c_str());
}

bool DovecotServer::Start(const std::vector<std::string>& users) {
  std::vector<std::string> argv{DovecotScript("start-dovecot")};
  argv.insert(argv.end(), users.begin(), users.end());
  std::vector<std::string> output;
  const bool started = RunToEnd(argv, &output);
  // A failing script and a script with no output both count as no server.
  if (!started || output.empty()) {
    std::fprintf(stderr, "Dovecot did not start (%s; package dovecot-imapd)\n", argv[0].c_str());
    return false;
  }
  // start-dovecot's last line is "PORT DIR".
  std::istringstream words(output.back());
  unsigned port = 0;
  words >> port >> directory_;
  // The flag is set as soon as a directory is read, even if the port check below fails, so the
  // destructor still stops a server that did come up.
  startedHere_ = !directory_.empty();
  if (port == 0 || port > 65535 || directory_.empty()) {
    std::fprintf(stderr, "unexpected answer from start-dovecot: %s\n", output.back().c_str());
    return false;
  }
  port_ = static_cast<std::uint16_t>(port);
  return true;
}

void DovecotServer::Attach(std::uint16_t port, std::string directory) {
  port_ = port;
  directory_ = std::move(directory);
}

bool DovecotServer::Open(const std::string& port, const std::string& directory,
                         const std::vector<std::string>& users) {
  // Both empty asks for a fresh server; exactly one of the two is rejected below.
  if (port.empty() && directory.empty()) return Start(users);
  unsigned number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The port must be plain decimal from 1 to 65535: "143" passes, while "0", "70000" and "143a"
  // fail.
  if (error != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535 ||
      directory.empty()) {
    std::fprintf(stderr, "--port and --dovecot-dir name a running server together (port '%s', directory '%s')\n",
                 port.c_str(), directory.c_str());
    return false;
  }
  Attach(static_cast<std::uint16_t>(number), directory);
  return true;
}

pid_t DovecotServer::MasterPid() const {
  std::ifstream file(directory_ + "/run/master.pid");
  pid_t pid = -1;
  // A missing or unreadable pid file gives -1.
  return file >> pid ? pid : -1;
}

}  // namespace norva::bench
