/*
 * Tests the errand recurrence readers with table-driven parameterized suites: each ParseCase pairs
 * a JSON object with the rule parseRecurrenceRule must return, and each ApplyCase pairs a payload
 * with the rule list a reminder must hold after applyRecurrenceRule. Expected values are built the
 * way the readers build them, through everyWeekOn and afterCount. The apply suite seeds every
 * reminder with two rules before applying, so keeping, clearing and replacing each give a distinct
 * expected list.
 */
#include "relay/errand/reminder_recurrence.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "errand_test_support.hpp"

namespace relay::errand {
namespace {

using namespace std::chrono;

// Each of `weekdays` (1 Sunday ... 7 Saturday) in every week, in the given order.
std::vector<RecurrenceDayOfWeek> everyWeekOn(std::vector<Weekday> weekdays) {
  std::vector<RecurrenceDayOfWeek> days;
  // The second field is always 0 because readDaysOfWeek pushes each weekday with 0; order and
  // repeats stay, so "sa","su","sa" expects {7, 1, 7}.
  for (Weekday day : weekdays) days.push_back({day, 0});
  return days;
}

// Mirrors the count branch of readEnd, which leaves the date empty: "occurrence": 5 expects
// {nullopt, 5}, while a readable endDate gives {date, 0} instead.
RecurrenceEnd afterCount(int64_t count) { return RecurrenceEnd{std::nullopt, count}; }

struct ParseCase {
  const char* name;
  Json object;
  // Empty only when the frequency cannot be read; a bad interval, end or day list still yields a
  // rule with that part defaulted.
  std::optional<RecurrenceRule> expected;
};

class ParseRecurrenceRuleTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseRecurrenceRuleTest, BuildsTheRule) {
  EXPECT_EQ(parseRecurrenceRule(GetParam().object), GetParam().expected);
}

// Unusable intervals expect 1 because the reader falls back with value_or(1) and then raises with
// max(..., 1): 2.5 is not whole, so absent, so 1; -3 becomes max(-3, 1) = 1.
const ParseCase kParseCases[] = {
    // Frequency decides whether there is a rule at all.
    {"WeeklyMixedCaseDays",
     {{"frequency", "Weekly"}, {"daysOfWeek", Json::array({"mo", "FR"})}},
     ruleOf(1, 1, std::nullopt, everyWeekOn({2, 6}))},
    {"UpperCaseFrequency", {{"frequency", "DAILY"}}, ruleOf(0)},
    {"Yearly", {{"frequency", "yearly"}}, ruleOf(3)},
    {"HourlyIsNoRule", {{"frequency", "hourly"}}, std::nullopt},
    {"FrequencyMissing", {{"interval", 2}}, std::nullopt},
    {"FrequencyNull", {{"frequency", nullptr}}, std::nullopt},
    {"FrequencyNumber", {{"frequency", 1}}, std::nullopt},
    // Interval: whole JSON numbers only, at least 1.
    {"IntervalWhole", {{"frequency", "monthly"}, {"interval", 4}}, ruleOf(2, 4)},
    {"IntervalWholeFloat", {{"frequency", "monthly"}, {"interval", 2.0}}, ruleOf(2, 2)},
    {"IntervalZeroRaised", {{"frequency", "monthly"}, {"interval", 0}}, ruleOf(2, 1)},
    {"IntervalNegativeRaised", {{"frequency", "monthly"}, {"interval", -3}}, ruleOf(2, 1)},
    {"IntervalFraction", {{"frequency", "monthly"}, {"interval", 2.5}}, ruleOf(2, 1)},
    {"IntervalText", {{"frequency", "monthly"}, {"interval", "2"}}, ruleOf(2, 1)},
    {"IntervalTrue", {{"frequency", "monthly"}, {"interval", true}}, ruleOf(2, 1)},
    {"IntervalBeyond64Bits", {{"frequency", "monthly"}, {"interval", 1e300}}, ruleOf(2, 1)},
    {"IntervalHugeUnsigned",
     {{"frequency", "monthly"}, {"interval", 18446744073709551615ULL}},
     ruleOf(2, 1)},
    // End: a readable "endDate" first, else "occurrence" (not "occurrenceCount").
    {"EndDateWinsOverCount",
     {{"frequency", "daily"}, {"endDate", "2025-06-30T00:00:00Z"}, {"occurrence", 5}},
     ruleOf(0, 1, RecurrenceEnd{Instant{sys_days{2025y / 6 / 30}}, 0})},
    {"UnreadableEndDateFallsToCount",
     {{"frequency", "daily"}, {"endDate", "end of June"}, {"occurrence", 5}},
     ruleOf(0, 1, afterCount(5))},
    {"EndDateNotText", {{"frequency", "daily"}, {"endDate", 20250630}}, ruleOf(0)},
    {"OccurrenceCountKeyNotRead", {{"frequency", "daily"}, {"occurrenceCount", 5}}, ruleOf(0)},
    {"OccurrenceZero", {{"frequency", "daily"}, {"occurrence", 0}}, ruleOf(0)},
    {"OccurrenceTrue", {{"frequency", "daily"}, {"occurrence", true}}, ruleOf(0, 1, afterCount(1))},
    {"OccurrenceWholeFloat",
     {{"frequency", "daily"}, {"occurrence", 3.0}},
     ruleOf(0, 1, afterCount(3))},
    {"OccurrenceText", {{"frequency", "daily"}, {"occurrence", "5"}}, ruleOf(0)},
    {"OccurrenceFraction", {{"frequency", "daily"}, {"occurrence", 2.5}}, ruleOf(0)},
    // Days of the week: an array of texts only.
    {"UnknownCodeDropped",
     {{"frequency", "weekly"}, {"daysOfWeek", Json::array({"MO", "XX"})}},
     ruleOf(1, 1, std::nullopt, everyWeekOn({2}))},
    {"RepeatsAndOrderKept",
     {{"frequency", "weekly"}, {"daysOfWeek", Json::array({"sa", "su", "sa"})}},
     ruleOf(1, 1, std::nullopt, everyWeekOn({7, 1, 7}))},
    {"OnlyUnknownCodes", {{"frequency", "weekly"}, {"daysOfWeek", Json::array({"XX"})}}, ruleOf(1)},
    {"EmptyDays", {{"frequency", "weekly"}, {"daysOfWeek", Json::array()}}, ruleOf(1)},
    {"NonTextElementVoidsArray",
     {{"frequency", "weekly"}, {"daysOfWeek", Json::array({"MO", 2})}},
     ruleOf(1)},
    {"DaysNotArray", {{"frequency", "weekly"}, {"daysOfWeek", "MO"}}, ruleOf(1)},
};

// Each case's name becomes its test name, so names must be unique and hold only letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Objects, ParseRecurrenceRuleTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct ApplyCase {
  const char* name;
  Json payload;
  std::vector<RecurrenceRule> expected;
};

// Two unequal rules, so an expected list equal to both shows the payload left the reminder
// untouched.
const RecurrenceRule kWeekly = ruleOf(1, 1, std::nullopt, everyWeekOn({2}));
const RecurrenceRule kYearly = ruleOf(3, 2);

class ApplyRecurrenceRuleTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyRecurrenceRuleTest, ReplacesRemovesOrKeeps) {
  Reminder reminder;
  reminder.recurrenceRules = {kWeekly, kYearly};
  applyRecurrenceRule(reminder, GetParam().payload);
  EXPECT_EQ(reminder.recurrenceRules, GetParam().expected);
}

// applyRecurrenceRule clears before it checks for an empty object or parses, so an empty object or
// an unusable frequency both leave no rules. Only a JSON boolean true in clearRecurrenceRule
// clears; the number 1 and the text "true" are ignored, and without a recurrenceRule object
// nothing changes.
const ApplyCase kApplyCases[] = {
    {"NoKeysKeep", Json::object(), {kWeekly, kYearly}},
    {"NullKeeps", {{"recurrenceRule", nullptr}}, {kWeekly, kYearly}},
    {"TextKeeps", {{"recurrenceRule", "daily"}}, {kWeekly, kYearly}},
    {"ArrayKeeps", {{"recurrenceRule", Json::array()}}, {kWeekly, kYearly}},
    {"EmptyObjectRemoves", {{"recurrenceRule", Json::object()}}, {}},
    {"UnusableFrequencyRemoves", {{"recurrenceRule", {{"frequency", "hourly"}}}}, {}},
    {"RuleReplaces", {{"recurrenceRule", {{"frequency", "daily"}}}}, {ruleOf(0)}},
    {"ClearWins",
     {{"clearRecurrenceRule", true}, {"recurrenceRule", {{"frequency", "daily"}}}},
     {}},
    {"ClearAsTextDoesNotCount",
     {{"clearRecurrenceRule", "true"}, {"recurrenceRule", {{"frequency", "daily"}}}},
     {ruleOf(0)}},
    {"ClearAsNumberDoesNotCount", {{"clearRecurrenceRule", 1}}, {kWeekly, kYearly}},
    {"ClearFalse",
     {{"clearRecurrenceRule", false}, {"recurrenceRule", {{"frequency", "daily"}}}},
     {ruleOf(0)}},
};

INSTANTIATE_TEST_SUITE_P(Payloads, ApplyRecurrenceRuleTest, ::testing::ValuesIn(kApplyCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace relay::errand
