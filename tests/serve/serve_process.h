// Running `norva serve` and curl for the page server tests: a private
// registry with the test module, the server as a child process on a free
// loopback port, and curl invocations whose answers are read back.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace servetest {

// A folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// Points NORVA_REGISTRY at a private registry holding the test module (once
// per process); false when `norva register` failed.
bool RegisterTestModule();

struct ProcessOutcome {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs a program without a shell and collects its output.
ProcessOutcome RunProgram(const std::vector<std::string>& argv);

struct HttpAnswer {
  int status = 0;
  std::string headers;  // the last header block
  std::string body;
  std::string out;  // curl's own stdout (-w output)
  std::string err;  // curl's stderr (-v output)

  // The value of the first header of that name (case-insensitive); empty
  // when absent.
  std::string Header(const std::string& name) const;
  // Every value of headers of that name.
  std::vector<std::string> Headers(const std::string& name) const;
};

// curl -s -S with the arguments; the headers and body of the answer are
// read back from files.
HttpAnswer Curl(const std::vector<std::string>& arguments);

// `norva serve ROOT --port 0 --bind 127.0.0.1 OPTIONS...` as a child.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the server and waits for its "listening on" line; false with
  // what it printed when it does not come.
  bool Start(const std::string& root, const std::vector<std::string>& options, std::string* failure);
  // Sends SIGTERM and returns the exit status (-1 when killed by a signal).
  int Stop();
  // Waits for a server that ends by itself; its exit status.
  int Wait();

  std::string Url(const std::string& path) const { return base_ + path; }
  std::string Stderr() const { return ReadFile(stderrFile_.File("stderr")); }

 private:
  pid_t pid_ = -1;
  std::string base_;  // "http://127.0.0.1:PORT"
  TempDir stderrFile_;
};

}  // namespace servetest
