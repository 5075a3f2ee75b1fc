/*
 * Checks the JSON that mapReminder and its part writers produce, comparing parsed values rather
 * than text. Instants built by at() and the fixed request time kNow keep dates independent of the
 * clock. groceries() and bareReminder() give a list and a reminder in it with nothing optional
 * set. The optional-key and recurrence tables run as parameterised suites named after each case,
 * and recordOf runs any single-value writer into a Json value.
 */
#include "relay/errand/reminder_record.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "answer_capture.hpp"
#include "errand_test_support.hpp"
#include "fake_store.hpp"

namespace relay::errand {
namespace {

using namespace std::chrono;

// Builds a UTC instant from a calendar day plus hours and minutes; at(day, hours{8}, minutes{30})
// is 08:30 UTC on that day.
Instant at(year_month_day day, hours h = hours{0}, minutes m = minutes{0}) {
  return Instant{sys_days{day} + h + m};
}

// Passed as now, so a record without a creation date reports this instant.
const Instant kNow = at(2025y / 5 / 1, hours{8}, minutes{30});

Calendar groceries() {
  Calendar list;
  list.id = "L1";
  list.title = "Groceries";
  list.type = EntityType::reminder;
  list.color = "#FF0000";
  list.source = Source{"S1", "iCloud"};
  return list;
}

// Only the id and a list id are set, so the record holds just the keys that are always present.
Reminder bareReminder() {
  Reminder reminder;
  reminder.id = "R1";
  reminder.calendarId = "L1";
  return reminder;
}

// The records as JSON values, for comparing with the expected ones.
Json reminderRecord(const Reminder& reminder, const std::optional<Calendar>& list, Instant now) {
  return relay::testing::writtenJson(
      [&](JsonWriter& out) { mapReminder(out, reminder, list, now); });
}
Json reminderRecord(const Reminder& reminder, Store& store) {
  return relay::testing::writtenJson([&](JsonWriter& out) { mapReminder(out, reminder, store); });
}
// Takes a plain function pointer so that Value can be deduced. Only non-overloaded writers such as
// mapReminderRecurrence, mapDueDateComponents and mapListObject fit; mapReminder has three
// overloads.
template <typename Value>
Json recordOf(void (*map)(JsonWriter&, const Value&), const Value& value) {
  return relay::testing::writtenJson([&](JsonWriter& out) { map(out, value); });
}

std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// Nine keys exactly. title is "" because the reminder has none, and creationDate falls back to
// kNow.
TEST(MapReminderTest, BareReminderHasExactlyTheAlwaysPresentKeys) {
  Json record = reminderRecord(bareReminder(), groceries(), kNow);

  EXPECT_EQ(keysOf(record),
            (std::set<std::string>{"id", "title", "completed", "priority", "hasAlarms", "alarms",
                                   "hasRecurrenceRules", "calendar", "creationDate"}));
  EXPECT_EQ(record["id"], "R1");
  EXPECT_EQ(record["title"], "");
  EXPECT_EQ(record["completed"], false);
  EXPECT_EQ(record["priority"], 0);
  EXPECT_EQ(record["hasAlarms"], false);
  EXPECT_EQ(record["alarms"], Json::array());
  EXPECT_EQ(record["hasRecurrenceRules"], false);
  EXPECT_EQ(record["creationDate"], "2025-05-01T08:30:00.000Z");  // the moment of the request
  EXPECT_EQ(record["calendar"], (Json{{"id", "L1"},
                                      {"title", "Groceries"},
                                      {"color", "#FF0000"},
                                      {"source", "iCloud"},
                                      {"allowsModifications", true}}));
}

struct OptionalKeyCase {
  const char* name;
  std::function<void(Reminder&)> change;
  Json expected;  // the keys beyond the bare record; null values: key absent
};

class MapReminderOptionalKeyTest : public ::testing::TestWithParam<OptionalKeyCase> {};

// Only the keys listed in the case are checked; the record's other keys are not compared.
TEST_P(MapReminderOptionalKeyTest, AddsOnlyKeysWithValues) {
  Reminder reminder = bareReminder();
  GetParam().change(reminder);
  Json record = reminderRecord(reminder, groceries(), kNow);
  for (const auto& [key, value] : GetParam().expected.items()) {
    SCOPED_TRACE(key);
    if (value.is_null()) {
      EXPECT_FALSE(record.contains(key));
    } else {
      EXPECT_EQ(record[key], value);
    }
  }
}

// Also sets second to 0, so the expected components include it.
DateComponents withTime(DateComponents components, int64_t hour, int64_t minute) {
  components.hour = hour;
  components.minute = minute;
  components.second = 0;
  return components;
}

// Each case changes bareReminder and lists only the keys that change affects.
const OptionalKeyCase kOptionalKeyCases[] = {
    {"Title", [](Reminder& r) { r.title = "Buy milk"; }, {{"title", "Buy milk"}}},
    {"EmptyNotesLeftOut", [](Reminder& r) { r.notes = ""; }, {{"notes", nullptr}}},
    {"BlankNotesKept", [](Reminder& r) { r.notes = " "; }, {{"notes", " "}}},
    {"CompletionDate",
     [](Reminder& r) {
       r.completed = true;
       r.completionDate = at(2025y / 4 / 2, hours{7});
     },
     {{"completed", true}, {"completionDate", "2025-04-02T07:00:00.000Z"}}},
    {"CreationAndLastModified",
     [](Reminder& r) {
       r.creationDate = at(2025y / 1 / 2);
       r.lastModifiedDate = at(2025y / 1 / 3);
     },
     {{"creationDate", "2025-01-02T00:00:00.000Z"},
      {"lastModifiedDate", "2025-01-03T00:00:00.000Z"}}},
    {"PriorityAsGiven", [](Reminder& r) { r.priority = 42; }, {{"priority", 42}}},
    {"NoDueDate",
     [](Reminder&) {},
     {{"dueDateComponents", nullptr},
      {"dueDate", nullptr},
      {"completionDate", nullptr},
      {"lastModifiedDate", nullptr},
      {"recurrenceRule", nullptr},
      {"notes", nullptr}}},
    // Europe/Berlin is one hour ahead of UTC in mid-March.
    {"DateOnlyDueDateIsStartOfDayInSystemZone",
     [](Reminder& r) { r.dueDateComponents = dayForm(2025, 3, 14); },
     {{"dueDateComponents", {{"year", 2025}, {"month", 3}, {"day", 14}}},
      {"dueDate", "2025-03-13T23:00:00.000Z"}}},
    {"WallClockDueDate",
     [](Reminder& r) { r.dueDateComponents = withTime(dayForm(2025, 3, 14), 10, 30); },
     {{"dueDateComponents",
       {{"year", 2025}, {"month", 3}, {"day", 14}, {"hour", 10}, {"minute", 30}, {"second", 0}}},
      {"dueDate", "2025-03-14T09:30:00.000Z"}}},
    {"DueDateInItsOwnZone",
     [](Reminder& r) {
       // New York is four hours behind UTC on that day, so 09:00 there is expected as 13:00Z.
       r.dueDateComponents = withTime(dayForm(2025, 3, 14), 9, 0);
       r.dueDateComponents->timeZone = "America/New_York";
     },
     {{"dueDateComponents",
       {{"year", 2025},
        {"month", 3},
        {"day", 14},
        {"hour", 9},
        {"minute", 0},
        {"second", 0},
        {"timeZone", "America/New_York"}}},
      {"dueDate", "2025-03-14T13:00:00.000Z"}}},
    {"ComponentsWithoutInstantHaveNoDueDate",
     [](Reminder& r) {
       // With only an hour set, the record keeps the components but has no dueDate, because they
       // yield no instant.
       r.dueDateComponents = DateComponents{};
       r.dueDateComponents->hour = 9;
     },
     {{"dueDateComponents", {{"hour", 9}}}, {"dueDate", nullptr}}},
    {"Alarms",
     [](Reminder& r) {
       // relativeOffset is a number, so -900 comes back as -900.0. Only the second alarm has an
       // absolute date, written as date.
       r.alarms = {Alarm{-900, std::nullopt}, Alarm{0.5, at(2025y / 3 / 14, hours{8})}};
     },
     {{"hasAlarms", true},
      {"alarms",
       {{{"relativeOffset", -900.0}},
        {{"relativeOffset", 0.5}, {"date", "2025-03-14T08:00:00.000Z"}}}}}},
    {"FirstRuleOnly",
     [](Reminder& r) {
       // Frequencies 1 and 3 are weekly and yearly. Only the first rule, weekly, is described,
       // with interval 1 as a rule left at its defaults is expected to give.
       RecurrenceRule weekly;
       weekly.frequency = 1;
       RecurrenceRule yearly;
       yearly.frequency = 3;
       r.recurrenceRules = {weekly, yearly};
     },
     {{"hasRecurrenceRules", true},
      {"recurrenceRule", {{"frequency", "weekly"}, {"interval", 1}}}}},
};

INSTANTIATE_TEST_SUITE_P(Keys, MapReminderOptionalKeyTest, ::testing::ValuesIn(kOptionalKeyCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct RecurrenceCase {
  const char* name;
  RecurrenceRule rule;
  Json expected;
};

class MapReminderRecurrenceTest : public ::testing::TestWithParam<RecurrenceCase> {};

TEST_P(MapReminderRecurrenceTest, DescribesTheRule) {
  EXPECT_EQ(recordOf(mapReminderRecurrence, GetParam().rule), GetParam().expected);
}

// Weekday numbers 1 to 7 run from SU to SA, as these cases expect: {2,0} and {6,0} give MO and FR.
// In the last case 0 and 8 are dropped, {1,-1} and {7,2} give SU and SA, and the second number
// never shows. An end with count 0 writes only endDate.
const RecurrenceCase kRecurrenceCases[] = {
    {"DailyWithoutEnd", ruleOf(0), {{"frequency", "daily"}, {"interval", 1}}},
    {"MonthlyEveryThird", ruleOf(2, 3), {{"frequency", "monthly"}, {"interval", 3}}},
    {"Yearly", ruleOf(3), {{"frequency", "yearly"}, {"interval", 1}}},
    {"UnknownFrequencyIsDaily", ruleOf(7), {{"frequency", "daily"}, {"interval", 1}}},
    {"NegativeFrequencyIsDaily", ruleOf(-1), {{"frequency", "daily"}, {"interval", 1}}},
    {"EndsAfterCount",
     ruleOf(0, 1, RecurrenceEnd{std::nullopt, 10}),
     {{"frequency", "daily"}, {"interval", 1}, {"occurrenceCount", 10}}},
    {"EndsAtDate",
     ruleOf(0, 1, RecurrenceEnd{at(2025y / 12 / 31), 0}),
     {{"frequency", "daily"}, {"interval", 1}, {"endDate", "2025-12-31T00:00:00.000Z"}}},
    {"MondayAndFriday",
     ruleOf(1, 1, std::nullopt, std::vector<RecurrenceDayOfWeek>{{2, 0}, {6, 0}}),
     {{"frequency", "weekly"}, {"interval", 1}, {"daysOfWeek", Json::array({"MO", "FR"})}}},
    {"EmptyDaysListKept",
     ruleOf(1, 1, std::nullopt, std::vector<RecurrenceDayOfWeek>{}),
     {{"frequency", "weekly"}, {"interval", 1}, {"daysOfWeek", Json::array()}}},
    {"WeekdaysOutOfRangeDroppedWeekNumberIgnored",
     ruleOf(2, 1, std::nullopt, std::vector<RecurrenceDayOfWeek>{{0, 0}, {1, -1}, {7, 2}, {8, 0}}),
     {{"frequency", "monthly"}, {"interval", 1}, {"daysOfWeek", Json::array({"SU", "SA"})}}},
};

INSTANTIATE_TEST_SUITE_P(Rules, MapReminderRecurrenceTest, ::testing::ValuesIn(kRecurrenceCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Month 13 and day 40 come out as given, so components are not validated. Hour, minute and second
// of 0 still count as set.
TEST(MapDueDateComponentsTest, ReportsSetFieldsOnly) {
  struct Case {
    DateComponents components;
    Json expected;
  };
  DateComponents zoneOnly;
  zoneOnly.timeZone = "Europe/Berlin";
  const Case cases[] = {
      {DateComponents{}, Json::object()},
      {dayForm(2025, 13, 40), {{"year", 2025}, {"month", 13}, {"day", 40}}},
      {withTime(dayForm(2025, 3, 14), 0, 0),
       {{"year", 2025}, {"month", 3}, {"day", 14}, {"hour", 0}, {"minute", 0}, {"second", 0}}},
      {zoneOnly, {{"timeZone", "Europe/Berlin"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.dump());
    EXPECT_EQ(recordOf(mapDueDateComponents, c.components), c.expected);
  }
}

// A missing colour and a missing source come out as "#000000" and "Local".
TEST(MapListObjectTest, FallsBackForMissingSourceAndColour) {
  Calendar list = groceries();
  list.source.reset();
  list.color.reset();
  list.allowsModifications = false;
  EXPECT_EQ(recordOf(mapListObject, list), (Json{{"id", "L1"},
                                                 {"title", "Groceries"},
                                                 {"color", "#000000"},
                                                 {"source", "Local"},
                                                 {"allowsModifications", false}}));
}

// A list removed between the fetch and the description must not take the
// record (or the process) down: the reminder still names its list.
TEST(MapReminderTest, UnknownListStillYieldsCalendarObject) {
  // With no list, the calendar object takes its id from the reminder's list id, has an empty
  // title, and has allowsModifications false.
  Json record = reminderRecord(bareReminder(), std::nullopt, kNow);
  EXPECT_EQ(record["calendar"], (Json{{"id", "L1"},
                                      {"title", ""},
                                      {"color", "#000000"},
                                      {"source", "Local"},
                                      {"allowsModifications", false}}));
}

TEST(MapReminderTest, LooksUpTheListInTheStore) {
  relay::testing::FakeStore store;
  store.calendarList.push_back(groceries());
  Reminder reminder = bareReminder();
  // The store overload passes currentInstant() as now, so a fixed creation date keeps both records
  // equal.
  reminder.creationDate = kNow;
  EXPECT_EQ(reminderRecord(reminder, store), reminderRecord(reminder, groceries(), kNow));
}

}  // namespace
}  // namespace relay::errand
