#include <gtest/gtest.h>

#include <thread>

#include "store_test_fixture.hpp"

namespace relay::testing {
namespace {

DateComponents day(int64_t y, int64_t m, int64_t d) {
  DateComponents due;
  due.year = y;
  due.month = m;
  due.day = d;
  return due;
}

DateComponents dayAndTime(int64_t y, int64_t m, int64_t d, int64_t h, int64_t mi,
                          std::optional<std::string> zone = std::nullopt) {
  DateComponents due = day(y, m, d);
  due.hour = h;
  due.minute = mi;
  due.second = 0;
  due.timeZone = std::move(zone);
  return due;
}

class ReminderTest : public StoreTest {
 protected:
  Reminder makeReminder(std::string title) {
    Reminder reminder = store->newReminder();
    reminder.calendarId = store->defaultCalendar(EntityType::reminder)->id;
    reminder.title = std::move(title);
    return reminder;
  }
  std::optional<std::vector<Reminder>> fetch(
      const std::optional<std::vector<std::string>>& lists = std::nullopt) {
    std::optional<std::vector<Reminder>> out;
    int calls = 0;
    auto caller = std::this_thread::get_id();
    store->fetchReminders(lists, [&](auto reminders) {
      ++calls;
      EXPECT_NE(std::this_thread::get_id(), caller);
      out = std::move(reminders);
    });
    EXPECT_EQ(calls, 1);
    return out;
  }
};

struct ReminderCase {
  const char* name;
  std::function<void(Reminder&)> change;
  std::function<void(const Reminder&)> check;
};

class ReminderRoundTripTest : public ReminderTest,
                              public ::testing::WithParamInterface<ReminderCase> {};

TEST_P(ReminderRoundTripTest, FetchesWhatWasSaved) {
  Reminder reminder = makeReminder("Call the bank");
  GetParam().change(reminder);
  Reminder saved = store->saveReminder(reminder);
  EXPECT_EQ(saved.id.size(), 36u);
  ASSERT_TRUE(saved.creationDate && saved.lastModifiedDate);
  GetParam().check(saved);
  auto fetched = fetch();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(*fetched, std::vector<Reminder>{saved});
  auto item = reopen().calendarItemWithIdentifier(saved.id);
  ASSERT_TRUE(item && std::holds_alternative<Reminder>(*item));
  EXPECT_EQ(std::get<Reminder>(*item), saved);
  // Saved again, it keeps its creation date.
  Reminder again = store->saveReminder(saved);
  EXPECT_EQ(again.creationDate, saved.creationDate);
  GetParam().check(again);
}

INSTANTIATE_TEST_SUITE_P(
    Reminders, ReminderRoundTripTest,
    ::testing::Values(
        ReminderCase{"Texts", [](Reminder& r) { r.notes = "Ask about the \"fees\";\nand rates"; },
                     [](const Reminder& r) {
                       EXPECT_EQ(r.title, "Call the bank");
                       EXPECT_EQ(r.notes, "Ask about the \"fees\";\nand rates");
                       EXPECT_FALSE(r.completed);
                     }},
        ReminderCase{"PriorityOutsideICalendarRange", [](Reminder& r) { r.priority = 42; },
                     [](const Reminder& r) { EXPECT_EQ(r.priority, 42); }},
        ReminderCase{"NegativePriority", [](Reminder& r) { r.priority = -3; },
                     [](const Reminder& r) { EXPECT_EQ(r.priority, -3); }},
        ReminderCase{"Completed",
                     [](Reminder& r) {
                       r.completed = true;
                       r.completionDate = utc(2025, 3, 14, 9);
                     },
                     [](const Reminder& r) {
                       EXPECT_TRUE(r.completed);
                       EXPECT_EQ(r.completionDate, utc(2025, 3, 14, 9));
                     }},
        ReminderCase{"Alarms",
                     [](Reminder& r) {
                       r.dueDateComponents = dayAndTime(2025, 3, 14, 9, 0);
                       r.alarms = {Alarm{-900.5, std::nullopt}, Alarm{0, utc(2025, 3, 14, 7)}};
                     },
                     [](const Reminder& r) {
                       EXPECT_EQ(r.alarms, (std::vector<Alarm>{Alarm{-900.5, std::nullopt},
                                                               Alarm{0, utc(2025, 3, 14, 7)}}));
                     }},
        ReminderCase{"DueDay", [](Reminder& r) { r.dueDateComponents = day(2025, 3, 14); },
                     [](const Reminder& r) { EXPECT_EQ(r.dueDateComponents, day(2025, 3, 14)); }},
        ReminderCase{"DueFloatingTime",
                     [](Reminder& r) { r.dueDateComponents = dayAndTime(2025, 3, 14, 9, 30); },
                     [](const Reminder& r) {
                       EXPECT_EQ(r.dueDateComponents, dayAndTime(2025, 3, 14, 9, 30));
                     }},
        ReminderCase{
            "DueTimeInAZone",
            [](Reminder& r) { r.dueDateComponents = dayAndTime(2025, 3, 14, 9, 30, "Asia/Tokyo"); },
            [](const Reminder& r) {
              EXPECT_EQ(r.dueDateComponents, dayAndTime(2025, 3, 14, 9, 30, "Asia/Tokyo"));
            }},
        ReminderCase{"DueOutOfRangeIsNormalised",
                     [](Reminder& r) { r.dueDateComponents = day(2025, 13, 40); },
                     [](const Reminder& r) { EXPECT_EQ(r.dueDateComponents, day(2026, 2, 9)); }},
        ReminderCase{"RepeatingWeekly",
                     [](Reminder& r) {
                       r.dueDateComponents = day(2025, 3, 14);
                       RecurrenceRule rule;
                       rule.frequency = 1;
                       rule.end = RecurrenceEnd{std::nullopt, 10};
                       rule.daysOfTheWeek = {{{2, 0}, {6, 0}}};
                       rule.firstDayOfTheWeek = 2;
                       r.recurrenceRules = {rule};
                     },
                     [](const Reminder& r) {
                       ASSERT_EQ(r.recurrenceRules.size(), 1u);
                       EXPECT_EQ(r.recurrenceRules[0].end->occurrenceCount, 10);
                       EXPECT_EQ(r.recurrenceRules[0].firstDayOfTheWeek, 2);
                       EXPECT_EQ(r.recurrenceRules[0].daysOfTheWeek->size(), 2u);
                     }}),
    [](const ::testing::TestParamInfo<ReminderCase>& param) { return param.param.name; });

TEST_F(ReminderTest, RefusalsSaveNothing) {
  NewCalendar readOnly;
  readOnly.type = EntityType::reminder;
  readOnly.title = "Shared";
  readOnly.readOnly = true;
  std::string readOnlyId = store->addCalendar(readOnly);
  struct Case {
    const char* name;
    std::function<void(Reminder&)> change;
    const char* description;
  };
  RecurrenceRule daily;
  const Case cases[] = {
      {"NoList", [](Reminder& r) { r.calendarId.reset(); }, "has no calendar"},
      {"ReadOnlyList", [&](Reminder& r) { r.calendarId = readOnlyId; },
       "\"Shared\" does not allow modifications"},
      {"EventCalendar",
       [&](Reminder& r) { r.calendarId = store->defaultCalendar(EntityType::event)->id; },
       "\"Calendar\" is an event calendar, not a reminder list"},
      {"RepeatingWithoutDue", [&](Reminder& r) { r.recurrenceRules = {daily}; },
       "repeating reminder needs a due date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reminder reminder = makeReminder("Refused");
    c.change(reminder);
    try {
      store->saveReminder(reminder);
      ADD_FAILURE() << "saved";
    } catch (const StoreError& error) {
      EXPECT_NE(std::string(error.what()).find(c.description), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(fetch(), std::vector<Reminder>{});
}

TEST_F(ReminderTest, FetchesListByListInTheOrderAsked) {
  NewCalendar second;
  second.type = EntityType::reminder;
  second.title = "Groceries";
  std::string groceries = store->addCalendar(second);
  std::string inbox = store->defaultCalendar(EntityType::reminder)->id;
  std::vector<std::string> saved;
  for (const char* title : {"a", "b", "c"}) {
    Reminder reminder = makeReminder(title);
    if (std::string(title) == "b") reminder.calendarId = groceries;
    saved.push_back(store->saveReminder(reminder).title.value());
    // Creation dates have millisecond resolution; equal ones fall back to the
    // (random) identifier, so keep them apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  auto titles = [](const std::optional<std::vector<Reminder>>& reminders) {
    std::vector<std::string> out;
    for (const auto& r : reminders.value()) out.push_back(r.title.value());
    return out;
  };
  EXPECT_EQ(titles(fetch(std::vector<std::string>{groceries, inbox})),
            (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(titles(fetch()), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(titles(fetch(std::vector<std::string>{groceries})), std::vector<std::string>{"b"});

  Reminder first = fetch()->front();
  store->removeReminder(first);
  EXPECT_EQ(titles(fetch()), (std::vector<std::string>{"c", "b"}));
  EXPECT_THROW(store->removeReminder(first), StoreError);
}

}  // namespace
}  // namespace relay::testing
