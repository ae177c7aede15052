// The WScript object of the command-line script host: Echo, Arguments,
// Quit, Sleep, StdOut, StdErr, ScriptName and ScriptFullName.
#pragma once

#include <norva/script/engine.h>

#include <cstdio>
#include <string>
#include <vector>

namespace norva::script {

// What WScript shows the script and what the script left for the host.
struct WScriptHost {
  std::string scriptName;      // the file name without its directory
  std::string scriptFullName;  // the absolute path of the script
  std::vector<std::string> arguments;
  std::FILE* out = stdout;  // Echo and StdOut
  std::FILE* err = stderr;  // StdErr

  bool quit = false;  // set by WScript.Quit
  int exitCode = 0;   // the code given to WScript.Quit
};

// Makes WScript a global of every later Run of the context. The host must
// outlive those runs. WScript.Quit ends the run through ThrowHostStop with
// S_OK, after setting quit and exitCode.
HRESULT InstallWScript(Context& context, WScriptHost* host);

}  // namespace norva::script
