// The commands of the norva command-line host.
#pragma once

#include <string>
#include <vector>

namespace norva::cli {

using Arguments = std::vector<std::string>;

int Register(const Arguments& args);
int Unregister(const Arguments& args);
int Call(const Arguments& args);
int ListProgIds(const Arguments& args);
int RunScript(const Arguments& args);
int Serve(const Arguments& args);

// Prints the failure and the thread's error info to stderr; returns 1.
int ReportFailure(const std::string& what, long hr);

}  // namespace norva::cli
