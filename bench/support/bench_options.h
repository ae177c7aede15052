// Command-line options of a benchmark driver: "--name value" pairs, each
// name one the driver declares.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace norva::bench {

class BenchOptions {
 public:
  // Reads argv. False, with the reason on stderr, for an unknown name, a
  // name without a value, or --help (which prints usage: HelpShown).
  bool Parse(int argc, char** argv, std::initializer_list<std::string_view> known, std::string_view usage);
  bool HelpShown() const { return helpShown_; }

  bool Has(std::string_view name) const { return values_.contains(std::string(name)); }
  std::string Text(std::string_view name, std::string fallback) const;
  // A whole number >= 1; false, with the reason on stderr, for anything else.
  bool Count(std::string_view name, long fallback, long* value) const;
  // Comma-separated whole numbers >= 1.
  bool CountList(std::string_view name, std::vector<long> fallback, std::vector<long>* values) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
  bool helpShown_ = false;
};

}  // namespace norva::bench
