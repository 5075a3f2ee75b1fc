/*
 * Tests the name lookups and their fallbacks, then runs a parameterised suite that checks the JSON
 * each kind of rule produces. Each RecordCase pairs a rule with its expected JSON text. The
 * expected text is parsed and compared as a JSON value, which is why its key order and line breaks
 * can differ from the order the writer emits.
 */
#include "relay/agenda/recurrence_record.hpp"

#include <gtest/gtest.h>

#include "agenda_test_support.hpp"

namespace relay::agenda {
namespace {

using testing::at;

// Covers every named value plus out-of-range values on both sides, which must reach the fallbacks:
// "" for frequencies and "MO" for weekdays.
TEST(RecurrenceNames, FrequenciesAndWeekdaysByTableWithFallbacks) {
  const std::pair<Frequency, const char*> frequencies[] = {
      {0, "daily"}, {1, "weekly"}, {2, "monthly"}, {3, "yearly"}, {4, ""}, {-1, ""}};
  for (const auto& [raw, name] : frequencies) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(frequencyNameOrEmpty(raw), name);
  }
  const std::pair<Weekday, const char*> weekdays[] = {{1, "SU"}, {2, "MO"}, {3, "TU"},
                                                      {4, "WE"}, {5, "TH"}, {6, "FR"},
                                                      {7, "SA"}, {0, "MO"}, {8, "MO"}};
  for (const auto& [raw, name] : weekdays) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(weekdayCodeOrMonday(raw), name);
  }
}

// Base for most cases: frequency 1 ("weekly"), with everything else at RecurrenceRule's defaults.
// The expected "interval":1 comes from that default.
RecurrenceRule weekly() {
  RecurrenceRule rule;
  rule.frequency = 1;
  return rule;
}

struct RecordCase {
  const char* name;
  RecurrenceRule rule;
  const char* expected;  // JSON text
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

RecordCase endingAfterFive() {
  auto rule = weekly();
  // Count 5 with no date, so only the occurrence key appears and there is no endDate.
  rule.end = RecurrenceEnd{std::nullopt, 5};
  return {"ends_after_count", rule, R"({"frequency":"weekly","interval":1,"occurrence":5})"};
}

RecordCase endingOnDate() {
  auto rule = weekly();
  // A date with count 0: the zero count is dropped, and the date comes out as UTC text with
  // milliseconds.
  rule.end = RecurrenceEnd{at("2024-06-30T22:00:00Z"), 0};
  return {"ends_on_date", rule,
          R"({"frequency":"weekly","interval":1,"endDate":"2024-06-30T22:00:00.000Z"})"};
}

RecordCase mondaysAndWednesdays() {
  auto rule = weekly();
  rule.interval = 2;
  rule.firstDayOfTheWeek = 2;
  // Both days have week number 0, so neither entry gets a weekNumber key.
  rule.daysOfTheWeek = {{2, 0}, {4, 0}};
  return {"days_of_week_every_week", rule,
          R"({"frequency":"weekly","interval":2,"firstDayOfWeek":2,
              "daysOfWeek":[{"day":"MO"},{"day":"WE"}]})"};
}

RecordCase lastFridayOfMonth() {
  RecurrenceRule rule;
  rule.frequency = 2;
  // {6, -1} is Friday ("FR") with a negative week number, which is written, unlike 0. The number
  // lists keep their given order: [15,1] is not sorted.
  rule.daysOfTheWeek = {{6, -1}};
  rule.monthsOfTheYear = {{1, 7}};
  rule.daysOfTheMonth = {{15, 1}};
  return {"week_number_and_number_lists", rule,
          R"({"frequency":"monthly","interval":1,"daysOfWeek":[{"day":"FR","weekNumber":-1}],
              "daysOfMonth":[15,1],"monthsOfYear":[1,7]})"};
}

RecordCase emptyListsLeftOut() {
  auto rule = weekly();
  // emplace() makes each list present but empty; the writer must leave these keys out just as it
  // does for absent lists.
  rule.daysOfTheWeek.emplace();
  rule.daysOfTheMonth.emplace();
  rule.monthsOfTheYear.emplace();
  return {"empty_lists_left_out", rule, R"({"frequency":"weekly","interval":1})"};
}

RecordCase unknownFrequency() {
  RecurrenceRule rule;
  // Frequency 5 has no name, so the record carries an empty frequency string while the interval of
  // 15 is still written.
  rule.frequency = 5;
  rule.interval = 15;
  return {"unknown_frequency", rule, R"({"frequency":"","interval":15})"};
}

class RecurrenceRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecurrenceRecordTest, MapsTheRule) {
  const auto& c = GetParam();
  EXPECT_EQ(testing::writtenJson([&](JsonWriter& out) { mapRecurrenceRule(out, c.rule); }),
            Json::parse(c.expected));
}

// The last argument names each instantiation after its case, e.g.
// Cases/RecurrenceRecordTest.MapsTheRule/ends_on_date.
INSTANTIATE_TEST_SUITE_P(Cases, RecurrenceRecordTest,
                         ::testing::Values(endingAfterFive(), endingOnDate(),
                                           mondaysAndWednesdays(), lastFridayOfMonth(),
                                           emptyListsLeftOut(), unknownFrequency()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace relay::agenda
