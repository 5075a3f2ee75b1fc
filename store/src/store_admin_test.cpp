#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "store_test_fixture.hpp"

namespace relay::testing {
namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::string(RELAY_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Seen {
  std::string title;
  Instant start, end;
  bool allDay;
  std::optional<std::string> timeZone;
  Availability availability;
  Instant occurrenceDate;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(CalendarStore& store) {
  std::vector<Seen> out;
  for (const auto& e : store.events(local(2025, 3, 1), local(2025, 4, 1), {}))
    out.push_back({e.title.value_or(""), *e.startDate, *e.endDate, e.allDay, e.timeZone,
                   e.availability, *e.occurrenceDate});
  return out;
}

std::vector<Reminder> allReminders(CalendarStore& store) {
  std::vector<Reminder> out;
  store.fetchReminders(std::nullopt, [&](auto reminders) { out = reminders.value_or(out); });
  return out;
}

TEST_F(StoreTest, ImportsSeriesExclusionsOverridesZonesAndAllDayEvents) {
  auto ids = store->importICalendar(fixture("store_series.ics"), std::nullopt);
  ASSERT_EQ(ids.size(), 3u);  // the series with its override, the holiday, the to-do
  const std::optional<std::string> berlin = "Europe/Berlin";
  std::vector<Seen> expected{
      {"Weekly review", local(2025, 3, 3, 10), local(2025, 3, 3, 11), false, berlin, 0,
       local(2025, 3, 3, 10)},
      {"Weekly review (moved)", local(2025, 3, 18, 14), local(2025, 3, 18, 15), false, berlin, 0,
       local(2025, 3, 17, 10)},
      {"Holiday", local(2025, 3, 20), local(2025, 3, 21, 23, 59, 59), true, std::nullopt, 1,
       local(2025, 3, 20)},
      {"Weekly review", local(2025, 3, 24, 10), local(2025, 3, 24, 11), false, berlin, 0,
       local(2025, 3, 24, 10)},
  };
  EXPECT_EQ(seen(*store), expected);
  auto reminders = allReminders(*store);
  ASSERT_EQ(reminders.size(), 1u);
  EXPECT_EQ(reminders[0].id, ids[2]);
  EXPECT_EQ(reminders[0].title, "File taxes");
  EXPECT_EQ(reminders[0].priority, 1);
  DateComponents due;
  due.year = 2025;
  due.month = 3;
  due.day = 31;
  EXPECT_EQ(reminders[0].dueDateComponents, due);

  // Exported and imported into another store, the same events come out.
  std::string exported = store->exportICalendar(std::nullopt);
  EXPECT_NE(exported.find("PRODID:"), std::string::npos);
  EXPECT_NE(exported.find("BEGIN:VALARM"), std::string::npos);
  EXPECT_NE(exported.find("UID:series-1@example.org"), std::string::npos);
  EXPECT_EQ(exported.find("VJOURNAL"), std::string::npos);
  CalendarStore other(folder / "other" / "store.sqlite3");
  EXPECT_EQ(other.importICalendar(exported, std::nullopt).size(), 3u);
  EXPECT_EQ(seen(other), expected);
  EXPECT_EQ(allReminders(other).at(0).dueDateComponents, due);
}

TEST_F(StoreTest, ImportIsAllOrNothing) {
  const std::string before = store->exportICalendar(std::nullopt);
  for (const char* text : {"this is not iCalendar", "",
                           "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:2025\r\nEND:VEVENT\r\n"
                           "END:VCALENDAR\r\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(store->importICalendar(text, std::nullopt), StoreError);
  }
  NewCalendar readOnly;
  readOnly.title = "Subscribed";
  readOnly.readOnly = true;
  std::string id = store->addCalendar(readOnly);
  EXPECT_THROW(store->importICalendar(fixture("store_series.ics"), id), StoreError);
  EXPECT_EQ(store->exportICalendar(std::nullopt), before);
}

TEST_F(StoreTest, CalendarsSourcesAndDefaults) {
  NewCalendar work;
  work.title = "Work";
  work.color = "#FF8800";
  work.sourceTitle = "Office";
  work.makeDefault = true;
  std::string workId = store->addCalendar(work);
  NewCalendar loose;
  loose.type = EntityType::reminder;
  loose.title = "Loose";
  loose.noSource = true;
  std::string looseId = store->addCalendar(loose);

  auto saved = store->calendarWithIdentifier(workId);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->color, "#FF8800");
  EXPECT_EQ(saved->source->title, "Office");
  EXPECT_FALSE(store->calendarWithIdentifier(looseId)->source);
  EXPECT_EQ(store->defaultCalendar(EntityType::event)->id, workId);
  EXPECT_EQ(store->sources().size(), 2u);

  EXPECT_THROW(store->setDefaultCalendar(EntityType::event, looseId), StoreError);
  store->setDefaultCalendar(EntityType::reminder, std::nullopt);
  EXPECT_FALSE(reopen().defaultCalendar(EntityType::reminder));

  store->saveEvent(makeEvent(local(2025, 3, 3, 9), local(2025, 3, 3, 10)), Span::thisEvent);
  store->removeCalendar(workId);
  EXPECT_FALSE(store->calendarWithIdentifier(workId));
  EXPECT_FALSE(store->defaultCalendar(EntityType::event));
  EXPECT_TRUE(listAll(local(2025, 3, 1), local(2025, 4, 1)).empty());
  EXPECT_THROW(store->removeCalendar(workId), StoreError);
}

}  // namespace
}  // namespace relay::testing
