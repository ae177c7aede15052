// Child processes started with posix_spawn, with a pipe each way.
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace norva::bench {
namespace {

// A pipe whose two ends close on exec; the child gets its end by dup2.
bool MakePipe(int ends[2]) { return ::pipe2(ends, O_CLOEXEC) == 0; }

}  // namespace

ChildProcess::~ChildProcess() { Finish(); }

bool ChildProcess::Start(const std::vector<std::string>& argv) {
  // A child that quits early shows as a failed write, not as the end of
  // this process.
  ::signal(SIGPIPE, SIG_IGN);
  int toChild[2], fromChild[2];
  if (!MakePipe(toChild)) return false;
  if (!MakePipe(fromChild)) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  // Sockets of the benchmark's own sessions stay out of the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  // The child starts with SIGPIPE at its default again.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  const int error = ::posix_spawnp(&pid_, arguments[0], &actions, &attributes, arguments.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (error != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", arguments[0], std::strerror(error));
    ::close(toChild[1]);
    ::close(fromChild[0]);
    pid_ = -1;
    return false;
  }
  input_ = toChild[1];
  output_ = ::fdopen(fromChild[0], "r");
  return output_ != nullptr;
}

bool ChildProcess::ReadLine(std::string* line) {
  line->clear();
  if (!output_) return false;
  char* text = nullptr;
  std::size_t capacity = 0;
  const ssize_t length = ::getline(&text, &capacity, output_);
  if (length > 0) line->assign(text, text[length - 1] == '\n' ? length - 1 : length);
  std::free(text);
  return length > 0;
}

bool ChildProcess::WriteLine(const std::string& line) {
  if (input_ < 0) return false;
  const std::string text = line + "\n";
  return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) ::close(std::exchange(input_, -1));
}

bool ChildProcess::Finish() {
  CloseInput();
  if (output_) ::fclose(std::exchange(output_, nullptr));
  if (pid_ < 0) return false;
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  pid_ = -1;
  return waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunToEnd(const std::vector<std::string>& argv, std::vector<std::string>* lines) {
  ChildProcess child;
  if (!child.Start(argv)) return false;
  child.CloseInput();
  std::string line;
  while (child.ReadLine(&line)) lines->push_back(line);
  return child.Finish();
}

}  // namespace norva::bench
