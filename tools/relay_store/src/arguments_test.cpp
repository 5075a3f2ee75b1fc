/*
 * Table-driven tests of parseArguments, where each Case gives a command line and either the
 * options and positionals expected or a required UsageError. All cases are parsed against the same
 * two specs with zero or one positional allowed. A separate test checks requireOneOf with one,
 * both and neither of two flags.
 */
#include "arguments.hpp"

#include <gtest/gtest.h>

#include <array>

namespace relay::tool {
namespace {

// --json is a flag and --title takes a value; every case is parsed against these.
constexpr std::array kSpecs{OptionSpec{"--json"}, OptionSpec{"--title", true}};

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  std::map<std::string, std::string, std::less<>> options;  // when it parses
  std::vector<std::string> positionals;
  bool usageError = false;
};

const Case kCases[] = {
    {"FlagAndValue", {"--json", "--title", "Work"}, {{"--json", ""}, {"--title", "Work"}}, {}},
    {"ValueAfterEquals", {"--title=A=B"}, {{"--title", "A=B"}}, {}},
    {"ValueMayLookLikeAnOption", {"--title", "--json"}, {{"--title", "--json"}}, {}},
    {"PositionalsAnywhere", {"ID", "--json"}, {{"--json", ""}}, {"ID"}},
    {"DoubleDashEndsOptions", {"--", "--json"}, {}, {"--json"}},
    {"UnknownOption", {"--colour", "red"}, {}, {}, true},
    {"MissingValue", {"--title"}, {}, {}, true},
    {"ValueForAFlag", {"--json=yes"}, {}, {}, true},
    {"GivenTwice", {"--title", "A", "--title", "B"}, {}, {}, true},
    {"TooManyPositionals", {"A", "B"}, {}, {}, true},
};

class ParseArgumentsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseArgumentsTest, ReadsOptionsAndPositionals) {
  const Case& c = GetParam();
  if (c.usageError) {
    // Every case allows 0 to 1 positionals, which is why "A", "B" fails while "ID" passes.
    EXPECT_THROW(parseArguments(c.arguments, kSpecs, 0, 1), UsageError);
    return;
  }
  const auto parsed = parseArguments(c.arguments, kSpecs, 0, 1);
  EXPECT_EQ(parsed.options, c.options);
  EXPECT_EQ(parsed.positionals, c.positionals);
}

// The case name becomes the test name, so each must be a unique identifier gtest accepts.
INSTANTIATE_TEST_SUITE_P(Cases, ParseArgumentsTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(RequireOneOfTest, WantsExactlyOne) {
  constexpr std::array<std::string_view, 2> names{"--events", "--reminders"};
  constexpr std::array specs{OptionSpec{"--events"}, OptionSpec{"--reminders"}};
  // Parsed with no positionals allowed; only the single-flag line gives a name back.
  const std::vector<std::string> one{"--reminders"}, both{"--events", "--reminders"}, none{};
  EXPECT_EQ(requireOneOf(parseArguments(one, specs, 0, 0), names), "--reminders");
  EXPECT_THROW(requireOneOf(parseArguments(both, specs, 0, 0), names), UsageError);
  EXPECT_THROW(requireOneOf(parseArguments(none, specs, 0, 0), names), UsageError);
}

}  // namespace
}  // namespace relay::tool
