// The option reading of relay-store's commands: "--name", "--name VALUE" or
// "--name=VALUE", anywhere among the positional arguments; "--" ends options.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace relay::tool {

// The command line was wrong: the tool prints the message and the command's
// usage and exits with 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::string_view name;  // with its dashes: "--title"
  bool takesValue = false;
};

struct ParsedArguments {
  // Every option given, by name; a flag maps to the empty text.
  std::map<std::string, std::string, std::less<>> options;
  std::vector<std::string> positionals;

  bool has(std::string_view name) const;
  std::optional<std::string> value(std::string_view name) const;
};

// Throws UsageError for an option not in `specs`, a value missing or given to
// a flag, an option given twice, or a positional count outside
// [minPositionals, maxPositionals].
ParsedArguments parseArguments(std::span<const std::string> arguments,
                               std::span<const OptionSpec> specs, std::size_t minPositionals,
                               std::size_t maxPositionals);

// Throws UsageError unless exactly one of `names` was given; answers it.
std::string_view requireOneOf(const ParsedArguments& parsed,
                              std::span<const std::string_view> names);

// Throws UsageError when more than one of `names` was given.
void allowAtMostOneOf(const ParsedArguments& parsed, std::span<const std::string_view> names);

}  // namespace relay::tool
