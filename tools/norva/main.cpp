// norva: registers modules and calls automation objects from the shell.
#include "commands.h"

#include <cstdio>
#include <cstring>

namespace {

// The help text; it goes to stdout when asked for and to stderr on a usage error.
constexpr const char* kUsage =
    "usage: norva COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  register MODULE.so       write the registry entries of a module's classes\n"
    "  unregister MODULE.so     remove them again\n"
    "  call [--set NAME=VALUE]... PROGID MEMBER [ARGS...]\n"
    "                           create PROGID, set the given properties, call MEMBER with\n"
    "                           the arguments (as strings; the object converts them) and\n"
    "                           print the result (a document prints as its XML)\n"
    "  progids                  list the registered classes\n"
    "  run SCRIPT.js [ARGS...]  run a script with WScript and ActiveXObject\n"
    "  serve DIR [--port N] [--bind ADDR] [OPTIONS]\n"
    "                           serve the pages (.asp) and files of DIR over HTTP;\n"
    "                           'norva serve --help' lists the options\n"
    "\n"
    "The registry is the file named by NORVA_REGISTRY, else\n"
    "$XDG_CONFIG_HOME/norva/registry or ~/.config/norva/registry.\n";

}  // namespace

int main(int argc, char** argv) {
  // With no command the usage goes to stderr with exit code 2, while -h, --help or help print it
  // to stdout and exit 0.
  if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string command = argv[1];
  // Everything after the command is handed to it, and each command checks its own arguments and
  // picks its exit code.
  const norva::cli::Arguments args(argv + 2, argv + argc);
  if (command == "register") return norva::cli::Register(args);
  if (command == "unregister") return norva::cli::Unregister(args);
  if (command == "call") return norva::cli::Call(args);
  if (command == "progids") return norva::cli::ListProgIds(args);
  if (command == "run") return norva::cli::RunScript(args);
  if (command == "serve") return norva::cli::Serve(args);
  // An unknown command prints its name and the usage and exits 2, the same code the commands use
  // for a usage error.
  std::fprintf(stderr, "norva: unknown command '%s'\n\n%s", command.c_str(), kUsage);
  return 2;
}
