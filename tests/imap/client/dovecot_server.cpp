/*
 * A function-local static runs the start script once per process. It reads the port and working
 * directory that the script prints on its first output line. At process exit the stop script runs,
 * but only if a directory was read. If the script gives no usable output, the port stays 0, and
 * DovecotPort turns that into a test failure.
 */
#include "dovecot_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>

namespace norva::imap::testing {
namespace {

class DovecotServer {
 public:
  DovecotServer() {
    // Each user:password pair is wrapped in single quotes, so the shell passes it as one word with
    // its spaces, double quotes and backslashes kept literally.
    std::string command = std::string(NORVA_DOVECOT_SCRIPTS "/start-dovecot") + " '" + kDovecotUser + ":" +
                          kDovecotPassword + "' '" + kQuotedUser + ":" + kQuotedPassword + "'";
    std::unique_ptr<FILE, decltype(&pclose)> output(popen(command.c_str(), "r"), &pclose);
    if (!output) return;
    char line[512] = {};
    if (!fgets(line, sizeof line, output.get())) return;
    std::istringstream words(line);
    unsigned port = 0;
    // The first line is read as "<port> <directory>". If parsing fails, port_ stays 0 and
    // directory_ stays empty, so the destructor stops nothing.
    words >> port >> directory_;
    port_ = static_cast<std::uint16_t>(port);
  }

  ~DovecotServer() {
    // There is nothing to stop when the script never reported a directory.
    if (directory_.empty()) return;
    const std::string command = std::string(NORVA_DOVECOT_SCRIPTS "/stop-dovecot") + " '" + directory_ + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "stopping Dovecot in %s failed\n", directory_.c_str());
  }

  std::uint16_t Port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  std::string directory_;
};

}  // namespace

std::uint16_t DovecotPort() {
  static DovecotServer server;
  EXPECT_NE(server.Port(), 0) << "Dovecot did not start (tests/imap/dovecot/start-dovecot; package dovecot-imapd)";
  return server.Port();
}

}  // namespace norva::imap::testing
