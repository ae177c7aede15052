// Child processes of the page server tests.
#include "serve_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Passed to posix_spawnp so every child inherits the test's environment, including the
// NORVA_REGISTRY set by RegisterTestModule.
extern char** environ;

namespace servetest {
namespace {

// The pointers borrow argv's strings, so argv must outlive the result. The trailing nullptr ends
// the list, as posix_spawnp requires.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// A child ended by a signal reports -1 instead of an exit code.
int ExitStatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Ties the init and destroy of a posix_spawn_file_actions_t to a scope. Copying is deleted so the
// struct is destroyed exactly once.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Runs a program whose standard output and error go to the given files.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err, int outFd = -1) {
  FileActions actions;
  // Standard input is /dev/null, so a child never waits on the test's terminal.
  posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) {
    // With outFd, the child's stdout is that descriptor and out is ignored. ServerProcess::Start
    // uses this with its pipe.
    posix_spawn_file_actions_adddup2(actions.Get(), outFd, 1);
  } else {
    posix_spawn_file_actions_addopen(actions.Get(), 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(actions.Get(), 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  std::vector<char*> args = ArgvOf(argv);
  // posix_spawnp searches PATH, so "curl" needs no full path. On failure -1 is returned and there
  // is no child to wait for.
  if (posix_spawnp(&pid, args[0], actions.Get(), nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  // A signal interrupting waitpid causes a retry. Any other error gives -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitStatusOf(status);
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The last header block of a dump (after 100 Continue, say).
std::string LastHeaderBlock(const std::string& dump) {
  // rfind keeps only the final status block. A dump holding "HTTP/1.1 100 Continue" and then
  // "HTTP/1.1 200 OK" yields the 200 block.
  const std::size_t start = dump.rfind("HTTP/");
  return start == std::string::npos ? dump : dump.substr(start);
}

}  // namespace

TempDir::TempDir() {
  char pattern[] = "/tmp/norva-serve-test-XXXXXX";
  // mkdtemp fills in the X's. Without a folder the tests cannot go on, so the process aborts.
  if (!::mkdtemp(pattern)) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps remove_all from throwing inside the destructor.
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool RegisterTestModule() {
  // The function-local static runs the registration once per process. The registry folder is
  // static too, so it lives until exit. NORVA_REGISTRY is set before registering, so the CLI and
  // every later server use this temporary registry.
  static const bool registered = [] {
    static TempDir registry;
    ::setenv("NORVA_REGISTRY", registry.File("registry").c_str(), 1);
    return RunProgram({NORVA_CLI_PATH, "register", NORVA_TESTMODULE_PATH}).status == 0;
  }();
  return registered;
}

ProcessOutcome RunProgram(const std::vector<std::string>& argv) {
  TempDir files;
  ProcessOutcome outcome;
  // Output goes to files rather than pipes, so a child writing a lot is never held up by a full
  // pipe. If spawning fails, outcome keeps its default values.
  const pid_t pid = Spawn(argv, files.File("out"), files.File("err"));
  if (pid < 0) return outcome;
  outcome.status = WaitFor(pid);
  outcome.out = ReadFile(files.File("out"));
  outcome.err = ReadFile(files.File("err"));
  return outcome;
}

std::string HttpAnswer::Header(const std::string& name) const {
  const std::vector<std::string> values = Headers(name);
  return values.empty() ? std::string() : values.front();
}

std::vector<std::string> HttpAnswer::Headers(const std::string& name) const {
  std::vector<std::string> values;
  std::istringstream lines(headers);
  // Header names are matched case-insensitively, and every occurrence is returned in order. The
  // trailing CR is stripped and leading spaces are trimmed from each value.
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || !SameNoCase(line.substr(0, colon), name)) continue;
    std::size_t start = colon + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    values.push_back(line.substr(start));
  }
  return values;
}

HttpAnswer Curl(const std::vector<std::string>& arguments) {
  TempDir files;
  // -s hides progress, -S still shows errors, -D dumps headers to a file and -o writes the body to
  // a file, so binary bodies are read back byte for byte.
  std::vector<std::string> argv{"curl", "-s", "-S", "-D", files.File("headers"), "-o", files.File("body")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProcessOutcome outcome = RunProgram(argv);
  HttpAnswer answer;
  answer.headers = LastHeaderBlock(ReadFile(files.File("headers")));
  answer.body = ReadFile(files.File("body"));
  answer.out = outcome.out;
  answer.err = outcome.err;
  // In "HTTP/1.1 200 OK" the code sits at offsets 9 to 11. A dump of 12 characters or fewer leaves
  // status at its default.
  if (answer.headers.size() > 12) answer.status = std::atoi(answer.headers.substr(9, 3).c_str());
  return answer;
}

ServerProcess::~ServerProcess() {
  // A server that is still running is stopped, so a failed test does not leave it behind.
  if (pid_ > 0) Stop();
}

bool ServerProcess::Start(const std::string& root, const std::vector<std::string>& options, std::string* failure) {
  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of the child, apart from the copy that dup2 places on its
  // stdout.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  std::vector<std::string> argv{NORVA_CLI_PATH, "serve", root, "--port", "0", "--bind", "127.0.0.1"};
  argv.insert(argv.end(), options.begin(), options.end());
  pid_ = Spawn(argv, {}, stderrFile_.File("stderr"), pipeFds[1]);
  ::close(pipeFds[1]);
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reads until the first complete line or 20 seconds. poll wakes every 200 ms so the deadline is
  // checked again.
  while (pid_ > 0 && output.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{pipeFds[0], POLLIN, 0};
    if (::poll(&readable, 1, 200) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    // End of file or an error means the server exited or closed its output, so waiting stops.
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  constexpr std::string_view kPrefix = "listening on http://";
  const std::size_t at = output.find(kPrefix);
  if (pid_ <= 0 || at == std::string::npos) {
    *failure = "no listening line; stdout: " + output + " stderr: " + Stderr();
    return false;
  }
  const std::size_t end = output.find('/', at + kPrefix.size());
  base_ = "http://" + output.substr(at + kPrefix.size(), end - at - kPrefix.size());
  return true;
}

int ServerProcess::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  return Wait();
}

int ServerProcess::Wait() {
  if (pid_ <= 0) return -1;
  const int status = WaitFor(pid_);
  // pid_ is reset so that a second Stop, or the destructor, does nothing.
  pid_ = -1;
  return status;
}

}  // namespace servetest
