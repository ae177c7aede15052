// The page server behind `norva serve`: its options and the call that runs
// it until the process is told to stop.
#pragma once

#include <norva/types.h>

#include <cstddef>
#include <string>

namespace norva::serve {

struct ServeOptions {
  std::string root;  // the folder whose pages and files are served
  std::string bindAddress = "127.0.0.1";
  int port = 8080;                                   // 0 picks a free port
  unsigned threads = 0;                              // worker threads; 0 means DefaultThreadCount()
  std::size_t maxBodyBytes = std::size_t{64} << 20;  // larger request bodies get 413
  UINT codePage = 65001;                             // the application's code page
  LONG sessionTimeoutMinutes = 20;
  LONG scriptTimeoutSeconds = 90;
};

// Eight workers per processor, at most 64.
unsigned DefaultThreadCount();

// Runs global.js, listens, prints "listening on http://ADDR:PORT/" to stdout
// and serves until SIGINT or SIGTERM; then runs Application_OnEnd. Returns the
// process exit status: 0 after a clean stop, 1 when the server could not start.
int Serve(const ServeOptions& options);

}  // namespace norva::serve
