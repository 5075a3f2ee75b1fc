/*
 * Exercises resolveEvent against a FakeStore: the order of its error checks, the fallback from
 * event identifier to calendar item identifier, and how an occurrence date picks one occurrence of
 * a series. The fixture reduces each call to one string, either the result's event identifier or
 * the error code, so that a table of payloads can be checked in one loop. The store also records
 * every events query, which lets tests check that no search happens without an occurrence date and
 * which window and calendar are searched.
 */
#include "relay/agenda/event_resolution.hpp"

#include <gtest/gtest.h>

#include "agenda_test_support.hpp"
#include "fake_store.hpp"

namespace relay::agenda {
namespace {

using testing::at;
using testing::failureOf;
using testing::FakeStore;
using testing::storedEvent;

// One calendar with a daily series S1 (three occurrences at 08:00 UTC, each an
// event of its own as the store lists them), an event E2 whose calendar is
// gone, and a reminder.
class ResolveEventTest : public ::testing::Test {
 protected:
  // Only the first occurrence keeps the event identifier that storedEvent gives it, which the
  // table expects to be S1. The later two are reachable only by their own identifiers or by an
  // occurrence date.
  void SetUp() override {
    store.addCalendar("CAL", "Work");
    for (const char* day : {"01", "02", "03"}) {
      auto occurrence = storedEvent("S1", "CAL", std::string("2024-05-") + day + "T08:00:00Z",
                                    std::string("2024-05-") + day + "T09:00:00Z");
      if (std::string(day) != "01")
        occurrence.eventId = std::string("S1/202405") + day + "T080000Z";
      occurrence.recurrenceRules = {RecurrenceRule{}};
      store.eventList.push_back(occurrence);
    }
    store.eventList.push_back(
        storedEvent("E2", "GONE", "2024-05-02T08:00:00Z", "2024-05-02T09:00:00Z"));
    Reminder reminder;
    reminder.id = "REM-1";
    store.reminderList.push_back(reminder);
  }

  // The result's event identifier, or the error code.
  std::string resolve(const char* payloadText) {
    std::string result;
    auto failure =
        failureOf([&] { result = resolveEvent(store, Json::parse(payloadText)).eventId; });
    // failureOf yields "returned" when the call ends without an error, and then the captured
    // identifier is given back instead.
    return failure == "returned" ? result : failure;
  }

  FakeStore store;
};

struct ResolveCase {
  const char* payload;
  const char* expected;  // event identifier of the result, or the error code
};

// The cases follow the checks in order: a usable identifier, then a found event, then a readable
// date, then the event's calendar. This is why NOPE with a bad date reports event_not_found, and
// E2 with a bad date reports occurrence_date_invalid before its missing calendar is noticed.
TEST_F(ResolveEventTest, ChecksInOrderAndPicksTheOccurrence) {
  // A non-text occurrence date counts as absent, while empty text or text without a zone is
  // invalid. The cases place the tolerance boundary at 90 seconds: 08:01:29.999 matches the 08:00
  // occurrence, while 08:01:30 and 07:58:30 fall back to S1, and so does date-only text, which
  // means midnight.
  const ResolveCase cases[] = {
      {R"({})", "event_id_required"},
      {R"({"eventId":null})", "event_id_required"},
      {R"({"eventId":7})", "event_id_required"},
      {R"({"eventId":""})", "event_id_required"},
      {R"({"eventId":"NOPE"})", "event_not_found"},
      {R"({"eventId":"REM-1"})", "event_not_found"},
      {R"({"eventId":"NOPE","occurrenceDate":"bad"})", "event_not_found"},
      {R"({"eventId":"S1"})", "S1"},
      {R"({"eventId":"S1","occurrenceDate":null})", "S1"},
      {R"({"eventId":"S1","occurrenceDate":20240502})", "S1"},
      {R"({"eventId":"S1","occurrenceDate":""})", "occurrence_date_invalid"},
      {R"({"eventId":"S1","occurrenceDate":"2024-05-02T08:00:00"})", "occurrence_date_invalid"},
      {R"({"eventId":"E2","occurrenceDate":"yesterday"})", "occurrence_date_invalid"},
      {R"({"eventId":"E2"})", "E2"},
      {R"({"eventId":"E2","occurrenceDate":"2024-05-02T08:00:00Z"})", "event_calendar_not_found"},
      {R"({"eventId":"S1","occurrenceDate":"2024-05-02T10:00:00+02:00"})", "S1/20240502T080000Z"},
      {R"({"eventId":"S1","occurrenceDate":"2024-05-03T07:59:00Z"})", "S1/20240503T080000Z"},
      {R"({"eventId":"S1","occurrenceDate":"2024-05-02T08:01:29.999Z"})", "S1/20240502T080000Z"},
      {R"({"eventId":"S1","occurrenceDate":"2024-05-02T08:01:30Z"})", "S1"},
      {R"({"eventId":"S1","occurrenceDate":"2024-05-02T07:58:30Z"})", "S1"},
      {R"({"eventId":"S1","occurrenceDate":"2024-05-02"})", "S1"},
      // Named by its event identifier: found directly, never matched as a candidate.
      {R"({"eventId":"S1/20240503T080000Z","occurrenceDate":"2024-05-02T08:00:00Z"})",
       "S1/20240503T080000Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(resolve(c.payload), c.expected);
  }
}

// Without an occurrence date resolveEvent returns what findEvent found, so the recorded query list
// must stay empty.
TEST_F(ResolveEventTest, WithoutOccurrenceDateTheStoreIsNotSearched) {
  EXPECT_EQ(resolve(R"({"eventId":"S1"})"), "S1");
  EXPECT_TRUE(store.eventQueries.empty());
}

// The window is one calendar day either side in local time, not 24 hours. In Berlin, 12:00 UTC on
// the 31st is 14:00 summer time. A day earlier is 14:00 winter time, which is 13:00 UTC on the
// 30th. A day later is 12:00 UTC on 1 April.
TEST_F(ResolveEventTest, SearchesOneCalendarDayEitherSideInTheEventsCalendar) {
  // Berlin moves to summer time in the night to 2024-03-31: the day before is
  // 23 hours long in wall-clock terms.
  resolve(R"({"eventId":"S1","occurrenceDate":"2024-03-31T12:00:00Z"})");
  ASSERT_EQ(store.eventQueries.size(), 1u);
  EXPECT_EQ(
      store.eventQueries[0],
      (FakeStore::EventQuery{at("2024-03-30T13:00:00Z"), at("2024-04-01T12:00:00Z"), {"CAL"}}));
}

// The inserted candidate starts 40 seconds late but comes first in the store's list. The request
// is 20 seconds from both candidates, so store order decides, not closeness.
TEST_F(ResolveEventTest, FirstMatchingCandidateInStoreOrderWins) {
  auto late = storedEvent("S1", "CAL", "2024-05-02T08:00:40Z", "2024-05-02T09:00:00Z");
  late.eventId = "S1/LATE";
  store.eventList.insert(store.eventList.begin(), late);
  EXPECT_EQ(resolve(R"({"eventId":"S1","occurrenceDate":"2024-05-02T08:00:20Z"})"), "S1/LATE");
}

// A store that knows items only by their calendar item identifier.
class ItemOnlyStore : public FakeStore {
 public:
  // Reporting nothing by event identifier forces resolveEvent onto its calendar item fallback.
  std::optional<Event> eventWithIdentifier(const std::string&) override { return std::nullopt; }
  // Events are searched before reminders, so an identifier held by both comes back as an event.
  std::optional<CalendarItem> calendarItemWithIdentifier(const std::string& id) override {
    for (const auto& event : eventList)
      if (event.id == id) return CalendarItem{event};
    for (const auto& reminder : reminderList)
      if (reminder.id == id) return CalendarItem{reminder};
    return std::nullopt;
  }
};

// Both identifiers are found as calendar items, but REM-1 is a reminder, so it gives
// event_not_found.
TEST(ResolveEventByItem, FallsBackToCalendarItemButOnlyEventsCount) {
  ItemOnlyStore store;
  store.addCalendar("CAL", "Work");
  store.eventList.push_back(
      storedEvent("E1", "CAL", "2024-05-02T08:00:00Z", "2024-05-02T09:00:00Z"));
  Reminder reminder;
  reminder.id = "REM-1";
  store.reminderList.push_back(reminder);

  std::string found;
  EXPECT_EQ(failureOf([&] {
              found = resolveEvent(store, Json{{"eventId", "E1"}}).id;
            }),
            "returned");
  EXPECT_EQ(found, "E1");
  EXPECT_EQ(failureOf([&] { resolveEvent(store, Json{{"eventId", "REM-1"}}); }), "event_not_found");
}

}  // namespace
}  // namespace relay::agenda
