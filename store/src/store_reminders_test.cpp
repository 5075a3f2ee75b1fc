/*
 * Tests the reminder side of CalendarStore through its public calls. A parameterised round trip
 * saves a changed reminder and checks it in several ways: through the save result, an asynchronous
 * fetch, a reopened store, a second save, and an export imported into another list. Other tests
 * check that refused saves write nothing and that fetches follow the order of the lists asked,
 * with creation order inside each list. They also check that a recurrence end survives changes in
 * the form of the due date, and that imports keep priorities and texts that the iCalendar parser
 * alone would alter.
 */
#include <gtest/gtest.h>

#include <thread>

#include "reminder_codec.hpp"
#include "store_test_fixture.hpp"

namespace relay::testing {
namespace {

// Date-only components: hour, minute, second and zone are left unset.
DateComponents day(int64_t y, int64_t m, int64_t d) {
  DateComponents due;
  due.year = y;
  due.month = m;
  due.day = d;
  return due;
}

// The second is always 0. With no zone, the time is floating.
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
  // A new reminder in the default reminder list, which each test relies on being present.
  Reminder makeReminder(std::string title) {
    Reminder reminder = store->newReminder();
    reminder.calendarId = store->defaultCalendar(EntityType::reminder)->id;
    reminder.title = std::move(title);
    return reminder;
  }
  // Turns the callback into a return value. It checks that the completion ran exactly once and not
  // on the calling thread. A nullopt result means the completion never set one.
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

// The generator below turns name into the test name suffix, so name must be a valid gtest
// identifier.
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
  // 36 characters is the length of the hyphenated text form of a fresh identifier.
  EXPECT_EQ(saved.id.size(), 36u);
  ASSERT_TRUE(saved.creationDate && saved.lastModifiedDate);
  GetParam().check(saved);
  auto fetched = fetch();
  ASSERT_TRUE(fetched);
  // The default list is expected to hold only this reminder.
  EXPECT_EQ(*fetched, std::vector<Reminder>{saved});
  // Read through a freshly opened store, so the values come from the file rather than from the
  // object that saved them.
  auto item = reopen().calendarItemWithIdentifier(saved.id);
  ASSERT_TRUE(item && std::holds_alternative<Reminder>(*item));
  EXPECT_EQ(std::get<Reminder>(*item), saved);
  // Saved again, it keeps its creation date.
  Reminder again = store->saveReminder(saved);
  EXPECT_EQ(again.creationDate, saved.creationDate);
  GetParam().check(again);
  // The export holds it as saved: imported into another list, it reads the
  // same (the store sets the dates of creation and change).
  NewCalendar other;
  other.type = EntityType::reminder;
  other.title = "Imported";
  std::string otherId = store->addCalendar(other);
  auto ids = store->importICalendar(store->exportICalendar(again.calendarId), otherId);
  ASSERT_EQ(ids.size(), 1u);
  auto imported = fetch(std::vector<std::string>{otherId});
  ASSERT_TRUE(imported && imported->size() == 1u);
  // Drops what an import assigns anew: the identifier, the list, and the two dates the store sets.
  auto comparable = [](Reminder r) {
    r.id.clear();
    r.calendarId.reset();
    r.creationDate.reset();
    r.lastModifiedDate.reset();
    return r;
  };
  EXPECT_EQ(comparable(imported->front()), comparable(again));
}

// Each case names a change and a check. In the cases below, day(2025, 13, 40) comes back as
// day(2026, 2, 9): month 13 rolls over to January 2026, and day 40 of January is February 9. The
// 14-byte title with an embedded NUL comes back as "Call the bank", losing only the NUL. A title
// made only of blanks is kept as given.
INSTANTIATE_TEST_SUITE_P(
    Reminders, ReminderRoundTripTest,
    ::testing::Values(
        ReminderCase{"Texts", [](Reminder& r) { r.notes = "Ask about the \"fees\";\nand rates"; },
                     [](const Reminder& r) {
                       // Notes with quotes, a semicolon and a newline must come back byte for
                       // byte.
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
                       // completed and completionDate are set together, as a finished reminder
                       // would have them.
                       r.completionDate = utc(2025, 3, 14, 9);
                     },
                     [](const Reminder& r) {
                       EXPECT_TRUE(r.completed);
                       EXPECT_EQ(r.completionDate, utc(2025, 3, 14, 9));
                     }},
        ReminderCase{"Alarms",
                     [](Reminder& r) {
                       r.dueDateComponents = dayAndTime(2025, 3, 14, 9, 0);
                       // One alarm has a fractional first value and no instant, and the other has
                       // an instant. Both must return unchanged, the .5 included.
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
        ReminderCase{"TextsKeepTheirBlanks",
                     [](Reminder& r) {
                       // Leading and trailing blanks, tabs and newlines are kept, not trimmed.
                       r.title = "  Padded  ";
                       r.notes = "\tNotes\n";
                     },
                     [](const Reminder& r) {
                       EXPECT_EQ(r.title, "  Padded  ");
                       EXPECT_EQ(r.notes, "\tNotes\n");
                     }},
        ReminderCase{"TitleOfBlanksAlone", [](Reminder& r) { r.title = "   "; },
                     [](const Reminder& r) { EXPECT_EQ(r.title, "   "); }},
        ReminderCase{"NulDropsItselfAlone",
                     [](Reminder& r) { r.title = std::string("Call\0 the bank", 14); },
                     [](const Reminder& r) { EXPECT_EQ(r.title, "Call the bank"); }},
        ReminderCase{"CompletionMilliseconds",
                     [](Reminder& r) {
                       r.completed = true;
                       // The 987 ms must survive the save, the fetch, the reopen, the export and
                       // the import.
                       r.completionDate = utc(2025, 3, 14, 9) + std::chrono::milliseconds(987);
                     },
                     [](const Reminder& r) {
                       EXPECT_EQ(r.completionDate,
                                 utc(2025, 3, 14, 9) + std::chrono::milliseconds(987));
                     }},
        ReminderCase{"DueAfter3000",
                     [](Reminder& r) { r.dueDateComponents = dayAndTime(3001, 1, 1, 10, 0); },
                     [](const Reminder& r) {
                       // A due year past 3000. The following cases go on to 9999 and 10000, which
                       // due components accept, whereas alarm and completion instants must lie in
                       // the years 1 to 9999, as the refusals test shows.
                       EXPECT_EQ(r.dueDateComponents, dayAndTime(3001, 1, 1, 10, 0));
                     }},
        ReminderCase{"DueOnTheLastDay",
                     [](Reminder& r) { r.dueDateComponents = day(9999, 12, 31); },
                     [](const Reminder& r) { EXPECT_EQ(r.dueDateComponents, day(9999, 12, 31)); }},
        ReminderCase{"DueInTheYear10000",
                     [](Reminder& r) { r.dueDateComponents = day(10000, 1, 1); },
                     [](const Reminder& r) { EXPECT_EQ(r.dueDateComponents, day(10000, 1, 1)); }},
        ReminderCase{"DatesAfter3000",
                     [](Reminder& r) {
                       r.dueDateComponents = dayAndTime(9999, 1, 1, 10, 0, "Asia/Tokyo");
                       // An alarm instant 250 ms past midnight in the year 9999 checks that
                       // milliseconds survive that far out.
                       r.alarms = {Alarm{0, utc(9999, 1, 1) + std::chrono::milliseconds(250)}};
                       r.completed = true;
                       r.completionDate = utc(3001, 1, 1);
                       RecurrenceRule rule;
                       // This RecurrenceEnd ends by date, with a count of 0. The count-limit case
                       // uses the other form: no date and a count.
                       rule.end = RecurrenceEnd{utc(9999, 6, 1, 10), 0};
                       r.recurrenceRules = {rule};
                     },
                     [](const Reminder& r) {
                       EXPECT_EQ(r.dueDateComponents, dayAndTime(9999, 1, 1, 10, 0, "Asia/Tokyo"));
                       EXPECT_EQ(r.alarms,
                                 (std::vector<Alarm>{
                                     Alarm{0, utc(9999, 1, 1) + std::chrono::milliseconds(250)}}));
                       EXPECT_EQ(r.completionDate, utc(3001, 1, 1));
                       ASSERT_EQ(r.recurrenceRules.size(), 1u);
                       EXPECT_EQ(r.recurrenceRules[0].end->endDate, utc(9999, 6, 1, 10));
                     }},
        ReminderCase{"CountAtTheIntLimit",
                     [](Reminder& r) {
                       r.dueDateComponents = day(2025, 3, 14);
                       RecurrenceRule rule;
                       // 2147483647 is the largest 32-bit signed value and is accepted. One more
                       // is refused in RefusalsSaveNothing.
                       rule.end = RecurrenceEnd{std::nullopt, 2147483647};
                       r.recurrenceRules = {rule};
                     },
                     [](const Reminder& r) {
                       ASSERT_EQ(r.recurrenceRules.size(), 1u);
                       EXPECT_EQ(r.recurrenceRules[0].end->occurrenceCount, 2147483647);
                     }},
        ReminderCase{"RepeatingWeekly",
                     [](Reminder& r) {
                       r.dueDateComponents = day(2025, 3, 14);
                       RecurrenceRule rule;
                       rule.frequency = 1;
                       rule.end = RecurrenceEnd{std::nullopt, 10};
                       // Two days-of-the-week entries and a first day of the week. The check
                       // compares the count, the first day and the number of entries.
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

// Each case must throw a StoreError whose text contains its description. The final fetch then
// proves that none of them was written.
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
  // A default RecurrenceRule, used wherever a case needs some rule.
  RecurrenceRule daily;
  // The event-calendar case relies on the default event calendar being titled "Calendar". An alarm
  // in the year 10000 is refused, even though a due date in that year is accepted in the round
  // trip.
  const Case cases[] = {
      {"NoList", [](Reminder& r) { r.calendarId.reset(); }, "has no calendar"},
      {"ReadOnlyList", [&](Reminder& r) { r.calendarId = readOnlyId; },
       "\"Shared\" does not allow modifications"},
      {"EventCalendar",
       [&](Reminder& r) { r.calendarId = store->defaultCalendar(EntityType::event)->id; },
       "\"Calendar\" is an event calendar, not a reminder list"},
      {"RepeatingWithoutDue", [&](Reminder& r) { r.recurrenceRules = {daily}; },
       "repeating reminder needs a due date"},
      {"CountBeyond32Bits",
       [&](Reminder& r) {
         r.dueDateComponents = day(2025, 3, 14);
         r.recurrenceRules = {daily};
         // 2147483648 is one past the 32-bit limit that CountAtTheIntLimit shows is accepted.
         r.recurrenceRules[0].end = RecurrenceEnd{std::nullopt, 2147483648};
       },
       "occurrence count 2147483648 is out of range"},
      {"SixtyFourDaysOfTheMonth",
       [&](Reminder& r) {
         r.dueDateComponents = day(2025, 3, 14);
         r.recurrenceRules = {daily};
         // 64 entries are refused, and the message names the count.
         r.recurrenceRules[0].daysOfTheMonth = std::vector<int64_t>(64, 1);
       },
       "has 64 days of the month"},
      {"AlarmInTheYear10000",
       [&](Reminder& r) {
         r.alarms = {Alarm{0, utc(10000, 1, 1)}};
       },
       "alarm date is outside the years 1 to 9999"},
      {"CompletionBeforeTheYearOne",
       [&](Reminder& r) {
         r.completed = true;
         // The year 0 lies before the lower bound of the year 1.
         r.completionDate = utc(0, 6, 1);
       },
       "completion date is outside the years 1 to 9999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reminder reminder = makeReminder("Refused");
    c.change(reminder);
    try {
      store->saveReminder(reminder);
      // Reached only when the save did not throw.
      ADD_FAILURE() << "saved";
    } catch (const StoreError& error) {
      EXPECT_NE(std::string(error.what()).find(c.description), std::string::npos) << error.what();
    }
  }
  // An empty vector, not nullopt: the fetch itself succeeded and simply found nothing.
  EXPECT_EQ(fetch(), std::vector<Reminder>{});
}

// Three reminders: b goes in Groceries, while a and c go in the default list.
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
  // With Groceries asked first, b comes first, followed by the default list's a and c in creation
  // order.
  EXPECT_EQ(titles(fetch(std::vector<std::string>{groceries, inbox})),
            (std::vector<std::string>{"b", "a", "c"}));
  // Without ids, the default list comes before Groceries here, giving a, c, b.
  EXPECT_EQ(titles(fetch()), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(titles(fetch(std::vector<std::string>{groceries})), std::vector<std::string>{"b"});

  Reminder first = fetch()->front();
  // Removes a, the first reminder of the full fetch.
  store->removeReminder(first);
  EXPECT_EQ(titles(fetch()), (std::vector<std::string>{"c", "b"}));
  // The row is gone, so a second removal is refused rather than quietly doing nothing.
  EXPECT_THROW(store->removeReminder(first), StoreError);
}

// Only the due date changes (the bridge hands the rules back as it read
// them): the rule's end stays the same instant in every form of the due.
TEST_F(ReminderTest, ARuleKeepsItsEndWhenOnlyTheDueChanges) {
  // Ends on the hour, late in the evening, and with 5 ms added. Each is tried against dues that
  // switch between a floating time, a day, a zoned time, an earlier day, and back to a floating
  // time.
  const Instant ends[] = {utc(2025, 6, 1, 10), utc(2025, 6, 1, 23, 30),
                          utc(2025, 6, 1, 10) + std::chrono::milliseconds(5)};
  const DateComponents dues[] = {dayAndTime(2025, 6, 1, 12, 0), day(2025, 6, 1),
                                 dayAndTime(2025, 6, 1, 12, 0, "America/New_York"),
                                 day(2025, 5, 20), dayAndTime(2025, 6, 1, 12, 0)};
  for (Instant end : ends) {
    SCOPED_TRACE(utcStamp(end));
    Reminder reminder = makeReminder("Water the plants");
    RecurrenceRule rule;
    rule.end = RecurrenceEnd{end, 0};
    reminder.recurrenceRules = {rule};
    for (const auto& due : dues) {
      SCOPED_TRACE(compactDue(due));
      reminder.dueDateComponents = due;
      // Saving the returned reminder makes each next save an update of the same row, with the
      // rules as they were read back.
      reminder = store->saveReminder(reminder);
      ASSERT_EQ(reminder.recurrenceRules.size(), 1u);
      EXPECT_EQ(reminder.recurrenceRules[0].end->endDate, end);
      auto item = reopen().calendarItemWithIdentifier(reminder.id);
      ASSERT_TRUE(item && std::holds_alternative<Reminder>(*item));
      EXPECT_EQ(std::get<Reminder>(*item), reminder);
    }
    // The export stays valid iCalendar: UNTIL in the form of the due, a DATE
    // for a day.
    reminder.dueDateComponents = day(2025, 6, 1);
    store->saveReminder(reminder);
    // The expected UNTIL is the calendar day of the end in local time with no zone, at midnight,
    // written as a date.
    LocalTime lastDay = localOfInstant(end, std::nullopt);
    lastDay = {lastDay.year, lastDay.month, lastDay.day, 0, 0, 0, true};
    EXPECT_NE(store->exportICalendar(std::nullopt).find(";UNTIL=" + localText(lastDay) + "\r\n"),
              std::string::npos);
    // Removed so that each end starts from a store without the earlier reminder.
    store->removeReminder(reminder);
  }
}

// Imported VTODOs keep what libical's parser alone would change.
TEST_F(ReminderTest, ImportKeepsPrioritiesAndTexts) {
  struct Case {
    const char* name;
    const char* lines;
    int64_t priority;
    std::optional<std::string> title;
  };
  // Priorities beyond 32 bits up to the 64-bit maximum, and titles with blanks. In the folded
  // case, "SUMMARY: Padded" is continued by a line of two spaces. Unfolding removes one of them,
  // so the title is " Padded ".
  const Case cases[] = {
      {"PriorityBeyond32Bits", "PRIORITY:5000000000\r\n", 5000000000, std::nullopt},
      {"NegativePriorityBeyond32Bits", "PRIORITY:-5000000000\r\n", -5000000000, std::nullopt},
      {"LargestPriority", "PRIORITY:9223372036854775807\r\n", 9223372036854775807, std::nullopt},
      {"PaddedTitle", "SUMMARY:  Padded  \r\n", 0, "  Padded  "},
      {"FoldedPaddedTitle", "SUMMARY: Padded\r\n  \r\n", 0, " Padded "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is wrapped in a minimal calendar whose UID is the case name, and imported with no
    // list given.
    auto ids = store->importICalendar(
        std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:") + c.name + "\r\n" +
            c.lines + "END:VTODO\r\nEND:VCALENDAR\r\n",
        std::nullopt);
    ASSERT_EQ(ids.size(), 1u);
    // Reopened, so the priority and title come from the stored row.
    auto item = reopen().calendarItemWithIdentifier(ids[0]);
    ASSERT_TRUE(item && std::holds_alternative<Reminder>(*item));
    EXPECT_EQ(std::get<Reminder>(*item).priority, c.priority);
    EXPECT_EQ(std::get<Reminder>(*item).title, c.title);
  }
  // The export is taken first so it can be compared after the refused import.
  const auto before = store->exportICalendar(std::nullopt);
  try {
    // 99999999999999999999 exceeds the 64-bit maximum of 9223372036854775807, so the import must
    // fail with a message that names the value. This input also has no VCALENDAR around the VTODO.
    store->importICalendar("BEGIN:VTODO\r\nUID:x\r\nPRIORITY:99999999999999999999\r\nEND:VTODO\r\n",
                           std::nullopt);
    ADD_FAILURE() << "imported";
  } catch (const StoreError& error) {
    EXPECT_NE(std::string(error.what()).find("99999999999999999999"), std::string::npos)
        << error.what();
  }
  // The same export text before and after proves that the refused import stored nothing.
  EXPECT_EQ(store->exportICalendar(std::nullopt), before);
}

}  // namespace
}  // namespace relay::testing
