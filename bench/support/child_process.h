// A program a benchmark runs beside itself (start-dovecot, stop-dovecot, a
// Python peer): started without a shell, its standard output read line by
// line, its standard input written to; its standard error is ours. It
// inherits no descriptor but those three. Starting one makes this process
// ignore SIGPIPE, so that a child that quits early shows as a failed write.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace norva::bench {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Waits for a program that was never finished.
  ~ChildProcess();

  // Starts argv[0] (looked up in PATH when it has no "/"). False, with the
  // reason on stderr, when it cannot be started.
  bool Start(const std::vector<std::string>& argv);
  // The next line of its output without the line break; false at the end.
  bool ReadLine(std::string* line);
  // Writes a line to its input; false when it no longer reads.
  bool WriteLine(const std::string& line);
  // Closes its input: it reads the end of the file.
  void CloseInput();
  // Closes both pipes and waits: true when it exited with status 0.
  bool Finish();

 private:
  pid_t pid_ = -1;
  std::FILE* output_ = nullptr;
  int input_ = -1;
};

// Runs a program to its end and collects its output lines; true when it
// exited with status 0.
bool RunToEnd(const std::vector<std::string>& argv, std::vector<std::string>* lines);

}  // namespace norva::bench
