// norva serve: the page server's command line.
#include <norva/codepage.h>
#include <norva/serve/server.h>

#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

#include "commands.h"

namespace norva::cli {
namespace {

constexpr const char* kServeUsage =
    "usage: norva serve DIR [OPTIONS]\n"
    "\n"
    "Serves the pages (.asp, written in JavaScript) and the files of DIR over HTTP.\n"
    "global.js in DIR, when present, runs once at start (Application_OnStart) and\n"
    "its Application_OnEnd at shutdown. SIGINT or SIGTERM stops the server.\n"
    "\n"
    "options:\n"
    "  --port N                 port to listen on (default 8080; 0 picks a free one)\n"
    "  --bind ADDR              address to listen on (default 127.0.0.1)\n"
    "  --threads N              worker threads (default 8 per processor, at most 64)\n"
    "  --max-body BYTES         largest request body accepted (default 67108864)\n"
    "  --codepage N             the application's code page (default 65001, UTF-8)\n"
    "  --session-timeout MIN    minutes after which an idle session ends (default 20)\n"
    "  --script-timeout SEC     default Server.ScriptTimeout in seconds (default 90)\n";

// Accepts only text that is wholly a decimal number within [least, most], for example "8080" for a
// port. "80x" leaves end short of the text's end, "70000" exceeds 65535 for --port, and an empty
// text fails in from_chars, so each gives nullopt.
template <class Number>
std::optional<Number> ParseNumber(std::string_view text, Number least, Number most) {
  Number value{};
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value < least || value > most) return std::nullopt;
  return value;
}

// Every usage error exits with status 2 and repeats the full usage text after the message.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "norva serve: %s\n\n%s", message.c_str(), kServeUsage);
  return 2;
}

// Applies one option; false with a message when its value is wrong.
bool ApplyOption(std::string_view name, std::string_view value, serve::ServeOptions* options, std::string* message) {
  // Builds the shared "invalid value" message, so that each branch below can end with return
  // bad().
  auto bad = [&] {
    *message = "invalid value '" + std::string(value) + "' for " + std::string(name);
    return false;
  };
  if (name == "--bind") {
    if (value.empty()) return bad();
    options->bindAddress = std::string(value);
  } else if (name == "--port") {
    const auto port = ParseNumber<int>(value, 0, 65535);
    if (!port) return bad();
    options->port = *port;
  } else if (name == "--threads") {
    const auto threads = ParseNumber<unsigned>(value, 1, 1024);
    if (!threads) return bad();
    options->threads = *threads;
  } else if (name == "--max-body") {
    // The upper bound is the type's own maximum, so only text that is not a number or that
    // overflows size_t is refused; 0 is accepted.
    const auto bytes = ParseNumber<std::size_t>(value, 0, std::numeric_limits<std::size_t>::max());
    if (!bytes) return bad();
    options->maxBodyBytes = *bytes;
  } else if (name == "--codepage") {
    const auto codePage = ParseNumber<UINT>(value, 2, 65535);
    // Values below 2, CP_THREAD_ACP and any code page that IsSupportedCodePage rejects are all
    // refused.
    if (!codePage || *codePage == CP_THREAD_ACP || !IsSupportedCodePage(*codePage)) return bad();
    options->codePage = *codePage;
  } else if (name == "--session-timeout") {
    // 525600 minutes is one year, and the 86400 seconds below are one day.
    const auto minutes = ParseNumber<LONG>(value, 1, 525600);
    if (!minutes) return bad();
    options->sessionTimeoutMinutes = *minutes;
  } else if (name == "--script-timeout") {
    const auto seconds = ParseNumber<LONG>(value, 1, 86400);
    if (!seconds) return bad();
    options->scriptTimeoutSeconds = *seconds;
  } else {
    *message = "unknown option " + std::string(name);
    return false;
  }
  return true;
}

}  // namespace

int Serve(const Arguments& args) {
  serve::ServeOptions options;
  bool haveRoot = false;
  // Options are applied in argument order, so a repeated option keeps its last value and an error
  // is reported for the first bad argument met.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kServeUsage, stdout);
      return 0;
    }
    // Any argument without a leading "--" is taken as the folder, wherever it appears, so options
    // may come before or after it.
    if (!arg.starts_with("--")) {
      if (haveRoot) return UsageError("only one folder can be served");
      options.root = std::string(arg);
      haveRoot = true;
      continue;
    }
    std::string_view name = arg;
    std::string_view value;
    // "--port=80" splits at the first '='; a value given this way may be empty, and for example
    // "--bind=" then fails in ApplyOption.
    if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is consumed as the value even when it starts with "--", so "--bind
      // --port" gives bind the value "--port". The ++i keeps that argument from being read again
      // as a folder.
      value = args[++i];
    } else {
      return UsageError("option " + std::string(arg) + " needs a value");
    }
    std::string message;
    if (!ApplyOption(name, value, &options, &message)) return UsageError(message);
  }
  // The folder is the only required argument; every other setting keeps the default ServeOptions
  // gives it.
  if (!haveRoot) return UsageError("the folder to serve is missing");
  return serve::Serve(options);
}

}  // namespace norva::cli
