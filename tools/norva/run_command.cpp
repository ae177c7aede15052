// norva run: runs a script file with WScript and ActiveXObject.
#include "commands.h"

#include <norva/script/engine.h>
#include <norva/script/wscript.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace norva::cli {
namespace {

constexpr const char* kUsage = "usage: norva run SCRIPT.js [ARGS...]\n";

// The whole file; 0 or the errno of the failure.
int ReadFile(const std::string& path, std::string* text) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return errno;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text->append(buffer, got);
  return std::ferror(file.get()) ? (errno ? errno : EIO) : 0;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FullPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The lines of a stack trace that point into the script (the engine's own
// frames say "native" or "internal").
std::string ScriptFrames(const std::string& stack) {
  std::string frames;
  std::size_t start = stack.find('\n');
  while (start != std::string::npos) {
    const std::size_t end = stack.find('\n', start + 1);
    const std::string line = stack.substr(start + 1, end == std::string::npos ? end : end - start - 1);
    if (line.find(") native") == std::string::npos && line.find(") internal") == std::string::npos) {
      frames += line + "\n";
    }
    start = end;
  }
  return frames;
}

// FILE(LINE): error 0xHHHHHHHH: DESCRIPTION, then the source and, for an
// error of the script itself, where it happened.
int ReportScriptError(const script::ScriptError& error) {
  std::fflush(stdout);
  if (error.line > 0) {
    std::fprintf(stderr, "%s(%d): ", error.file.c_str(), error.line);
  } else {
    std::fprintf(stderr, "%s: ", error.file.c_str());
  }
  std::fprintf(stderr, "error 0x%08X: %s\n", static_cast<unsigned>(error.number), error.description.c_str());
  if (!error.source.empty()) std::fprintf(stderr, "  source: %s\n", error.source.c_str());
  if (error.source == "JavaScript") std::fputs(ScriptFrames(error.stack).c_str(), stderr);
  return 1;
}

}  // namespace

int RunScript(const Arguments& args) {
  if (args.empty() || args[0].empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (args[0] == "-h" || args[0] == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::string& path = args[0];
  std::string source;
  if (const int failure = ReadFile(path, &source)) {
    std::fprintf(stderr, "norva: cannot read %s: %s\n", path.c_str(), std::strerror(failure));
    return 1;
  }

  script::ScriptError error;
  std::shared_ptr<const script::Program> program;
  if (FAILED(script::Compile(source, path, &program, &error))) return ReportScriptError(error);

  std::unique_ptr<script::Context> context;
  HRESULT hr = script::Context::Create(&context);
  if (FAILED(hr)) return ReportFailure("starting the script engine", hr);
  script::WScriptHost host;
  host.scriptName = BaseName(path);
  host.scriptFullName = FullPath(path);
  host.arguments.assign(args.begin() + 1, args.end());
  hr = script::InstallWScript(*context, &host);
  if (FAILED(hr)) return ReportFailure("installing WScript", hr);

  hr = context->Run(*program, &error);
  // Objects the script still holds are released before the process exits.
  context.reset();
  std::fflush(stdout);
  if (host.quit) return host.exitCode;
  if (FAILED(hr)) return ReportScriptError(error);
  return 0;
}

}  // namespace norva::cli
