// norva serve: start, serve, stop.
#include <norva/clock.h>
#include <norva/serve/server.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>

#include "global_script.h"
#include "http_front.h"
#include "site.h"
#include "stop_signals.h"

namespace norva::serve {
namespace {

// The default pool has this many threads per processor, capped by kMaxDefaultThreads.
constexpr unsigned kThreadsPerProcessor = 8;
constexpr unsigned kMaxDefaultThreads = 64;

std::string UrlHost(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

void ReportStartFailure(const PageError& error) {
  std::fprintf(stderr, "norva serve: global.js failed, the server does not start\n");
  LogPageError(error);
}

}  // namespace

// Example: 4 processors give min(64, 32) = 32 threads; 16 processors give min(64, 128) = 64.
unsigned DefaultThreadCount() { return std::min(kMaxDefaultThreads, kThreadsPerProcessor * norva::ProcessorCount()); }

int Serve(const ServeOptions& options) {
  // SIGPIPE is ignored next, so writing to a closed connection fails that write instead of ending
  // the process.
  StopSignalBlock blockSignals;
  ::signal(SIGPIPE, SIG_IGN);
  SitePaths paths;
  if (!paths.Open(options.root)) {
    std::fprintf(stderr, "norva serve: '%s' is not a folder\n", options.root.c_str());
    return 1;
  }
  Site site(std::move(paths), options);
  GlobalScript global(site);
  PageError startError;
  // global.js must start before the server binds; if it fails, the server returns 1 without
  // listening.
  if (!global.Start(&startError)) {
    ReportStartFailure(startError);
    return 1;
  }
  {
    // A threads option of 0 selects DefaultThreadCount.
    HttpFront front(site, options.threads ? options.threads : DefaultThreadCount());
    int port = 0;
    if (!front.Bind(options.bindAddress, options.port, &port)) {
      std::fprintf(stderr, "norva serve: cannot listen on %s port %d\n", options.bindAddress.c_str(), options.port);
      // Start has already succeeded, so End must run on this failure path too.
      global.End();
      return 1;
    }
    // Prints the port that Bind reported, not options.port.
    std::printf("listening on http://%s:%d/\n", UrlHost(options.bindAddress).c_str(), port);
    std::fflush(stdout);
    // The watcher's callback stops front; the inner block destroys front before global.End, the
    // session clearing and the release of the application object run.
    StopSignalWatcher watcher([&front] { front.Stop(); });
    front.Listen();
    watcher.Finish();
  }
  global.End();
  site.sessions.Clear();
  site.application->Release();
  return 0;
}

}  // namespace norva::serve
