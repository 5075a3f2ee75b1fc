/*
 * Parses relay-store command lines against a table of allowed options. parseArguments sorts each
 * argument into options, keyed by the full name with its dashes, or into positionals, then checks
 * the positional count. requireOneOf and allowAtMostOneOf check groups of options in that result.
 * Every broken rule throws UsageError.
 */
#include "arguments.hpp"

#include <algorithm>

namespace relay::tool {
namespace {

const OptionSpec* findSpec(std::span<const OptionSpec> specs, std::string_view name) {
  const auto found =
      std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.name == name; });
  return found == specs.end() ? nullptr : &*found;
}

// Joins the names with commas for messages, e.g. "--events, --reminders".
std::string joinNames(std::span<const std::string_view> names) {
  std::string joined;
  for (const auto name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

}  // namespace

bool ParsedArguments::has(std::string_view name) const { return options.contains(name); }

std::optional<std::string> ParsedArguments::value(std::string_view name) const {
  const auto found = options.find(name);
  if (found == options.end()) return std::nullopt;
  return found->second;
}

ParsedArguments parseArguments(std::span<const std::string> arguments,
                               std::span<const OptionSpec> specs, std::size_t minPositionals,
                               std::size_t maxPositionals) {
  ParsedArguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Anything not starting with "--" is positional, so "-x" or "-" is one too; after "--" every
    // argument is.
    if (optionsEnded || !argument.starts_with("--")) {
      parsed.positionals.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // The name ends at the first '=', so "--title=A=B" gives the name "--title" and the value
    // "A=B".
    const auto equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const OptionSpec* spec = findSpec(specs, name);
    if (spec == nullptr) throw UsageError("unknown option " + name);
    // Checked before any value is read, so a repeated option is refused even when its second copy
    // lacks a value.
    if (parsed.has(name)) throw UsageError(name + " given twice");
    std::string value;
    if (spec->takesValue) {
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like, so "--title --json" sets the title to
        // "--json".
        value = arguments[++i];
      } else {
        throw UsageError(name + " needs a value");
      }
    } else if (equals != std::string::npos) {
      throw UsageError(name + " takes no value");
    }
    parsed.options.emplace(name, std::move(value));
  }
  if (parsed.positionals.size() < minPositionals) throw UsageError("missing argument");
  if (parsed.positionals.size() > maxPositionals) {
    // Names the first surplus positional; with a maximum of 1, {"A", "B"} reports "unexpected
    // argument B".
    throw UsageError("unexpected argument " + parsed.positionals[maxPositionals]);
  }
  return parsed;
}

std::string_view requireOneOf(const ParsedArguments& parsed,
                              std::span<const std::string_view> names) {
  // Checking this first makes two given options an error instead of silently picking the first one
  // listed.
  allowAtMostOneOf(parsed, names);
  for (const auto name : names) {
    if (parsed.has(name)) return name;
  }
  throw UsageError("one of " + joinNames(names) + " is needed");
}

void allowAtMostOneOf(const ParsedArguments& parsed, std::span<const std::string_view> names) {
  const auto given = std::count_if(names.begin(), names.end(),
                                   [&](std::string_view name) { return parsed.has(name); });
  if (given > 1) throw UsageError("only one of " + joinNames(names) + " may be given");
}

}  // namespace relay::tool
