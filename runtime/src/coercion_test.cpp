/*
 * Table-driven tests for toBool, toInt and toIntArray: each case's JSON text is parsed with
 * Json::parse and the coercion compared with the expected optional, SCOPED_TRACE naming the text
 * when a comparison fails.
 */
#include "relay/coercion.hpp"

#include <gtest/gtest.h>

namespace relay {
namespace {

// Payload values are given as JSON text, as they arrive; nullptr is an
// absent key.
struct BoolCase {
  const char* json;
  std::optional<bool> expected;
};

// The same value can read differently by type: the number 2 is true but the text "2" has no
// reading, and 18446744073709551615 parses as an unsigned number.
const BoolCase kBoolCases[] = {
    {nullptr, std::nullopt},
    {"true", true},
    {"false", false},
    {"1", true},
    {"1.0", true},
    {"0", false},
    {"0.0", false},
    {"-0.0", false},
    {"2", true},
    {"-1", true},
    {"100", true},
    {"0.5", true},
    {"18446744073709551615", true},
    {R"(" TRUE\n")", true},
    {R"("False")", false},
    {R"("1")", true},
    {R"("0")", false},
    {R"("\u00a0true\u2028")", true},
    {R"("yes")", std::nullopt},
    {R"("no")", std::nullopt},
    {R"("on")", std::nullopt},
    {R"("2")", std::nullopt},
    {R"("")", std::nullopt},
    {R"("t rue")", std::nullopt},
    {"null", std::nullopt},
    {"[true]", std::nullopt},
    {R"({"a":true})", std::nullopt},
};

TEST(ToBool, ReadsEveryReasonableForm) {
  for (const auto& c : kBoolCases) {
    SCOPED_TRACE(c.json ? c.json : "(absent)");
    // A null pointer stands for an absent key and has no JSON text to parse, so it is passed to
    // toBool directly.
    if (c.json == nullptr) {
      EXPECT_EQ(toBool(nullptr), c.expected);
      continue;
    }
    const Json value = Json::parse(c.json);
    EXPECT_EQ(toBool(&value), c.expected);
  }
}

struct IntCase {
  const char* json;
  std::optional<int64_t> expected;
};

// Strings and numbers with the same digits differ: "4.0" and "1e3" fail as texts but give 4 and
// 1000 as numbers. -9.2233720368547758e18 is exactly -2^63 as a double and so reaches INT64_MIN,
// while 1e19 and 9223372036854775808 lie past INT64_MAX.
const IntCase kIntCases[] = {
    {nullptr, std::nullopt},
    {R"("42")", 42},
    {R"("+7")", 7},
    {R"("-7")", -7},
    {R"("007")", 7},
    {R"(" 42")", std::nullopt},
    {R"("42 ")", std::nullopt},
    {R"("4.0")", std::nullopt},
    {R"("1e3")", std::nullopt},
    {R"("0x10")", std::nullopt},
    {R"("12abc")", std::nullopt},
    {R"("")", std::nullopt},
    {R"("-")", std::nullopt},
    {R"("+")", std::nullopt},
    {R"("+-5")", std::nullopt},
    {R"("--5")", std::nullopt},
    {R"("9223372036854775807")", INT64_MAX},
    {R"("-9223372036854775808")", INT64_MIN},
    {R"("9223372036854775808")", std::nullopt},
    {R"("-9223372036854775809")", std::nullopt},
    {R"("99999999999999999999999")", std::nullopt},
    {"42.9", 42},
    {"-42.9", -42},
    {"4.0", 4},
    {"1e3", 1000},
    {"3", 3},
    {"-2", -2},
    {"true", 1},
    {"false", 0},
    {"9223372036854775807", INT64_MAX},
    {"9223372036854775808", std::nullopt},
    {"18446744073709551615", std::nullopt},
    {"1e19", std::nullopt},
    {"-1e19", std::nullopt},
    {"-9.2233720368547758e18", INT64_MIN},
    {"null", std::nullopt},
    {"[1]", std::nullopt},
    {R"({"a":1})", std::nullopt},
};

TEST(ToInt, ReadsNumbersAndBareDigitTexts) {
  for (const auto& c : kIntCases) {
    SCOPED_TRACE(c.json ? c.json : "(absent)");
    if (c.json == nullptr) {
      EXPECT_EQ(toInt(nullptr), c.expected);
      continue;
    }
    const Json value = Json::parse(c.json);
    EXPECT_EQ(toInt(&value), c.expected);
  }
}

TEST(ToIntArray, KeepsTheReadableElementsInOrder) {
  struct Case {
    const char* json;
    std::vector<int64_t> expected;
  };
  // In the first case 3.9 is truncated to 3 and true reads as 1, while "x", null and the nested
  // [4] are dropped; any value that is not an array gives an empty list.
  const Case cases[] = {
      {R"([1, "2", 3.9, "x", null, [4], true])", {1, 2, 3, 1}},
      {"[]", {}},
      {"5", {}},
      {R"("1,2")", {}},
      {"null", {}},
      {R"({"a":1})", {}},
  };
  EXPECT_TRUE(toIntArray(nullptr).empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json value = Json::parse(c.json);
    EXPECT_EQ(toIntArray(&value), c.expected);
  }
}

}  // namespace
}  // namespace relay
