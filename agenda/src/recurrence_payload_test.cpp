/*
 * Tests the payload side of recurrence rules: frequency and weekday words, building a
 * RecurrenceRule from a JSON value, and reading back a record that mapRecurrenceRule wrote. The
 * table cases set out which parts are dropped, which get defaults and which are kept as given. The
 * round trip checks the reader against the writer's own output.
 */
#include "relay/agenda/recurrence_payload.hpp"

#include <gtest/gtest.h>

#include "agenda_test_support.hpp"
#include "relay/agenda/recurrence_record.hpp"

namespace relay::agenda {
namespace {

using testing::at;

// Words are trimmed of surrounding whitespace and compared without case, but inner whitespace
// still fails, and unlisted words such as hourly give nothing.
TEST(RecurrenceWords, FrequencyTrimmedAndCaseFree) {
  const std::pair<const char*, std::optional<Frequency>> cases[] = {{"daily", 0},
                                                                    {"WEEKLY ", 1},
                                                                    {"\n Monthly\t", 2},
                                                                    {"yearly", 3},
                                                                    {"hourly", std::nullopt},
                                                                    {"", std::nullopt},
                                                                    {"week ly", std::nullopt}};
  for (const auto& [text, frequency] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(recurrenceFrequencyFromString(text), frequency);
  }
}

// Only the two-letter, three-letter and full English forms are accepted, so THUR and other names
// fail. As the cases expect, Sunday maps to 1 and Monday to 2.
TEST(RecurrenceWords, WeekdayFormsTrimmedAndCaseFree) {
  const std::pair<const char*, std::optional<Weekday>> cases[] = {{"MO", 2},
                                                                  {"tue", 3},
                                                                  {" Wednesday\n", 4},
                                                                  {"tH", 5},
                                                                  {"FRI", 6},
                                                                  {"saturday", 7},
                                                                  {"Su", 1},
                                                                  {"SUN", 1},
                                                                  {"M", std::nullopt},
                                                                  {"THUR", std::nullopt},
                                                                  {"Montag", std::nullopt},
                                                                  {"", std::nullopt}};
  for (const auto& [text, weekday] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(weekdayFromString(text), weekday);
  }
}

// The interval defaults to 1, the same value recurrenceRuleFromPayload sets when the payload gives
// no usable interval.
RecurrenceRule rule(Frequency frequency, int64_t interval = 1) {
  RecurrenceRule made;
  made.frequency = frequency;
  made.interval = interval;
  return made;
}

struct PayloadCase {
  const char* name;
  const char* payload;  // the "recurrenceRule" value as JSON text
  std::optional<RecurrenceRule> expected;
};

// Lets gtest print a failing case by its name.
void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.name; }

std::vector<PayloadCase> payloadCases() {
  auto withEnd = [](RecurrenceRule r, RecurrenceEnd end) {
    r.end = end;
    return r;
  };
  // In the weekday case, MO becomes {2, 0}, FR keeps week number -1, and tu with an unreadable
  // week number gets 0. XX, the number 3 and the object without a day are dropped. An array with
  // no usable entry still gives an empty list, not no list.
  auto withDays = [](RecurrenceRule r, std::vector<RecurrenceDayOfWeek> days) {
    r.daysOfTheWeek = std::move(days);
    return r;
  };
  // Month days are kept as given, duplicates, zero and the text 40 included, and only x is
  // dropped. An empty array gives no list at all.
  auto withMonthDays = [](RecurrenceRule r, std::vector<int64_t> days) {
    r.daysOfTheMonth = std::move(days);
    return r;
  };
  // A date-only end text is read as midnight of that day; a count of 0 marks an end given by date.
  const RecurrenceEnd june30{at("2024-06-30"), 0};
  // Zero and negative intervals are raised to 1, and the text "2 " is unreadable and defaults to
  // 1, so all three give rule(0). The text "3" is read as 3. A positive occurrence count wins over
  // the end date, while a zero count lets a readable date decide.
  return {
      {"frequency_only", R"({"frequency":"WEEKLY "})", rule(1)},
      {"unknown_frequency", R"({"frequency":"fortnightly"})", std::nullopt},
      {"numeric_frequency", R"({"frequency":1})", std::nullopt},
      {"no_frequency", R"({"interval":2})", std::nullopt},
      {"array", R"([{"frequency":"daily"}])", std::nullopt},
      {"string", R"("daily")", std::nullopt},
      {"interval_zero", R"({"frequency":"daily","interval":0})", rule(0)},
      {"interval_negative", R"({"frequency":"daily","interval":-3})", rule(0)},
      {"interval_unreadable", R"({"frequency":"daily","interval":"2 "})", rule(0)},
      {"interval_text", R"({"frequency":"daily","interval":"3"})", rule(0, 3)},
      {"count_wins_over_date", R"({"frequency":"daily","occurrence":5,"endDate":"2024-06-30"})",
       withEnd(rule(0), {std::nullopt, 5})},
      {"zero_count_uses_date", R"({"frequency":"daily","occurrence":0,"endDate":"2024-06-30"})",
       withEnd(rule(0), june30)},
      {"zero_count_bad_date", R"({"frequency":"daily","occurrence":0,"endDate":"June 30"})",
       rule(0)},
      {"weekday_entries",
       R"({"frequency":"monthly","daysOfWeek":["MO",{"day":"FR","weekNumber":-1},"XX",3,
          {"weekNumber":2},{"day":"tu","weekNumber":"x"}]})",
       withDays(rule(2), {{2, 0}, {6, -1}, {3, 0}})},
      {"weekday_entries_all_unusable", R"({"frequency":"weekly","daysOfWeek":["XX",null]})",
       withDays(rule(1), {})},
      {"weekdays_not_array", R"({"frequency":"weekly","daysOfWeek":"MO"})", rule(1)},
      {"empty_month_days", R"({"frequency":"monthly","daysOfMonth":[]})", rule(2)},
      {"month_days_kept_as_given", R"({"frequency":"monthly","daysOfMonth":[1,15,1,"40",0,"x"]})",
       withMonthDays(rule(2), {1, 15, 1, 40, 0})},
  };
}

class RecurrenceFromPayloadTest : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(RecurrenceFromPayloadTest, BuildsRule) {
  const auto& c = GetParam();
  const Json value = Json::parse(c.payload);
  EXPECT_EQ(recurrenceRuleFromPayload(&value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecurrenceFromPayloadTest, ::testing::ValuesIn(payloadCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(RecurrenceFromPayload, AbsentValueGivesNoRule) {
  EXPECT_EQ(recurrenceRuleFromPayload(nullptr), std::nullopt);
}

// A record the bridge wrote, sent back unchanged, gives the same rule except
// for the first day of the week, which is not read.
TEST(RecurrenceFromPayload, RecordRoundTrips) {
  RecurrenceRule original = rule(2, 3);
  original.end = RecurrenceEnd{at("2025-01-31T23:00:00.000Z"), 0};
  original.firstDayOfTheWeek = 2;
  original.daysOfTheWeek = {{6, -1}, {2, 0}};
  // The extra braces build the optional vectors holding 1 and 15, and 3 and 9.
  original.daysOfTheMonth = {{1, 15}};
  original.monthsOfTheYear = {{3, 9}};
  auto record = testing::writtenJson([&](JsonWriter& out) { mapRecurrenceRule(out, original); });
  auto expected = original;
  expected.firstDayOfTheWeek = 0;
  EXPECT_EQ(recurrenceRuleFromPayload(&record), expected);
}

}  // namespace
}  // namespace relay::agenda
