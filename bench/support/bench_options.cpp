// Parsing of the drivers' "--name value" options.
#include "bench_options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace norva::bench {
namespace {

// from_chars must consume the whole text and give at least 1. "12" passes, while "12x", "0", ""
// and out-of-range text fail with a message on stderr.
bool ParseCount(std::string_view name, std::string_view text, long* value) {
  long parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed < 1) {
    std::fprintf(stderr, "--%.*s: '%.*s' is not a whole number >= 1\n", static_cast<int>(name.size()), name.data(),
                 static_cast<int>(text.size()), text.data());
    return false;
  }
  *value = parsed;
  return true;
}

}  // namespace

bool BenchOptions::Parse(int argc, char** argv, std::initializer_list<std::string_view> known,
                         std::string_view usage) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Help is checked before the known names, so it works at any position and ends parsing at
    // once.
    if (argument == "--help" || argument == "-h") {
      std::fprintf(stdout, "%.*s", static_cast<int>(usage.size()), usage.data());
      helpShown_ = true;
      return false;
    }
    // An argument without "--" gets an empty name and is rejected like a bare "--".
    const std::string_view name = argument.starts_with("--") ? argument.substr(2) : std::string_view();
    if (name.empty() || std::find(known.begin(), known.end(), name) == known.end()) {
      std::fprintf(stderr, "unknown option '%s'\n%.*s", argv[i], static_cast<int>(usage.size()), usage.data());
      return false;
    }
    if (i + 1 == argc) {
      std::fprintf(stderr, "option '%s' needs a value\n", argv[i]);
      return false;
    }
    // The next argument is taken verbatim as the value, even when it starts with "--". A repeated
    // name keeps its last value.
    values_[std::string(name)] = argv[++i];
  }
  return true;
}

std::string BenchOptions::Text(std::string_view name, std::string fallback) const {
  const auto found = values_.find(name);
  return found == values_.end() ? fallback : found->second;
}

bool BenchOptions::Count(std::string_view name, long fallback, long* value) const {
  const auto found = values_.find(name);
  if (found == values_.end()) {
    *value = fallback;
    return true;
  }
  return ParseCount(name, found->second, value);
}

bool BenchOptions::CountList(std::string_view name, std::vector<long> fallback, std::vector<long>* values) const {
  const auto found = values_.find(name);
  if (found == values_.end()) {
    *values = std::move(fallback);
    return true;
  }
  // For example, "1,4,16" gives {1, 4, 16}, while "1,,2" or a trailing comma fails on the empty
  // item.
  values->clear();
  std::string_view rest = found->second;
  while (true) {
    const std::size_t comma = rest.find(',');
    long value = 0;
    if (!ParseCount(name, rest.substr(0, comma), &value)) return false;
    values->push_back(value);
    // The last item is the one with no comma after it.
    if (comma == std::string_view::npos) return true;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace norva::bench
