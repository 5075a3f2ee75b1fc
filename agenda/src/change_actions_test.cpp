/*
 * Runs the create, update and delete actions against a seeded FakeStore and checks both the JSON
 * each one answers with and what reached the store: the saved or removed event, the span passed,
 * and the save and removal counts. Failure cases go through failureOf and then compare the store's
 * event list with the copy taken in SetUp, which holds the rule that a refused request changes
 * nothing. The update cases are a table that traces the future-mode shift through concrete times.
 */
#include "relay/agenda/change_actions.hpp"

#include <gtest/gtest.h>

#include "agenda_test_support.hpp"
#include "fake_store.hpp"
#include "relay/agenda/event_record.hpp"

namespace relay::agenda {
namespace {

using testing::at;
using testing::captureAnswer;
using testing::failureOf;
using testing::FakeStore;
using testing::storedEvent;

using Action = void (*)(const Json&, Store&);

// A default calendar CAL and a second one, OTHER; a weekly series S1 at
// 09:00-09:30 UTC (first occurrence 2024-05-01, second 2024-05-08) and a
// non-repeating E1.
class ChangeActionsTest : public ::testing::Test {
 protected:
  // SetUp runs before each test, so every case starts from this same store; the two S1 entries
  // share one item identifier and differ only in event identifier, which is how the second
  // occurrence is told apart.
  void SetUp() override {
    store.addCalendar("CAL", "Work");
    store.addCalendar("OTHER", "Home");
    store.defaultEventCalendar = "CAL";
    RecurrenceRule weekly;
    // The update tests rely on this rule list being non-empty, since only then does future mode
    // shift the payload.
    weekly.frequency = 1;
    auto first = storedEvent("S1", "CAL", "2024-05-01T09:00:00Z", "2024-05-01T09:30:00Z");
    first.recurrenceRules = {weekly};
    auto second = storedEvent("S1", "CAL", "2024-05-08T09:00:00Z", "2024-05-08T09:30:00Z");
    second.eventId = "S1/20240508T090000Z";
    second.recurrenceRules = {weekly};
    store.eventList = {first, second,
                       storedEvent("E1", "CAL", "2024-05-02T09:00:00Z", "2024-05-02T10:00:00Z")};
    before = store.eventList;
  }

  Json answer(Action action, const char* payloadText) {
    // Expects status 0 and prints the raw bytes otherwise, so a failing case shows what was
    // written instead.
    auto captured = captureAnswer([&] { action(Json::parse(payloadText), store); });
    EXPECT_EQ(captured.status, 0) << captured.bytes;
    return captured.json;
  }

  std::string failure(Action action, const char* payloadText) {
    // Returns the BridgeError code, the StoreError text, "answered" or "returned", so one string
    // comparison covers every outcome.
    return failureOf([&] { action(Json::parse(payloadText), store); });
  }

  FakeStore store;
  std::vector<Event> before;
};

TEST_F(ChangeActionsTest, CreateAnswersTheEventAsStored) {
  Json created = answer(runCreateAction, R"({"title":"Review","startDate":"2024-05-03T10:00:00Z",
      "endDate":"2024-05-03T11:00:00Z","url":"https://example.org/r"})");
  // Keys the payload did not give (id, availability, occurrenceDate, timeZone) come from the event
  // as the fake store holds it after the save, and dates come back with milliseconds.
  EXPECT_EQ(created, Json::parse(R"({"ok":true,"authorizationStatus":"fullAccess","event":{
      "id":"EVT-1","title":"Review","allDay":false,"availability":"busy",
      "startDate":"2024-05-03T10:00:00.000Z","endDate":"2024-05-03T11:00:00.000Z",
      "occurrenceDate":"2024-05-03T10:00:00.000Z","timeZone":"Europe/Berlin",
      "url":"https://example.org/r"}})"));
  EXPECT_EQ(store.saves, 1);
  EXPECT_EQ(store.lastSpan, Span::thisEvent);
}

TEST_F(ChangeActionsTest, CreatePicksNamedCalendarElseDefault) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("OTHER")", "OTHER"}, {R"("NOPE")", "CAL"}, {R"(7)", "CAL"}};
  for (const auto& [identifier, calendar] : cases) {
    SCOPED_TRACE(identifier);
    Json payload = Json::parse(R"({"startDate":"2024-05-03","endDate":"2024-05-03"})");
    payload["calendarIdentifier"] = Json::parse(identifier);
    // The cases share one store, so each save is checked through lastSavedEvent rather than
    // through the save count.
    captureAnswer([&] { runCreateAction(payload, store); });
    ASSERT_TRUE(store.lastSavedEvent.has_value());
    EXPECT_EQ(store.lastSavedEvent->calendarId, calendar);
  }
}

TEST_F(ChangeActionsTest, CreateWithoutAnyCalendarSavesNothing) {
  // With no default either, an unknown calendar leaves the new event without a calendar.
  store.defaultEventCalendar.reset();
  EXPECT_EQ(failure(runCreateAction, R"({"calendarIdentifier":"NOPE",
      "startDate":"2024-05-03","endDate":"2024-05-03"})"),
            "calendar_not_found");
  // The dates are checked first.
  EXPECT_EQ(failure(runCreateAction, R"({"title":"x"})"), "event_start_end_required");
  EXPECT_EQ(failure(runCreateAction, R"({"startDate":"2024-05-03","endDate":"2024-05-02"})"),
            "event_invalid_date_range");
  EXPECT_EQ(store.saves, 0);
  EXPECT_EQ(store.eventList, before);
}

// One update request with either its expected saved event (event identifier, start, end, span) or,
// when error is non-empty, its expected error code; the designated-initializer cases leave the
// unused fields at their empty defaults.
struct UpdateCase {
  const char* name;
  const char* payload;
  const char* savedEventId = "";  // expected outcome: the event saved ...
  const char* start = "";
  const char* end = "";
  Span span = Span::thisEvent;
  const char* error = "";  // ... or this error, with nothing saved
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdateTest : public ChangeActionsTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateTest, SavesWithShiftAndSpan) {
  const auto& c = GetParam();
  if (*c.error != '\0') {
    EXPECT_EQ(failure(runUpdateAction, c.payload), c.error);
    EXPECT_EQ(store.saves, 0);
    EXPECT_EQ(store.eventList, before);
    return;
  }
  Json updated = answer(runUpdateAction, c.payload);
  ASSERT_TRUE(store.lastSavedEvent.has_value());
  EXPECT_EQ(store.lastSavedEvent->eventId, c.savedEventId);
  EXPECT_EQ(store.lastSavedEvent->startDate, at(c.start));
  EXPECT_EQ(store.lastSavedEvent->endDate, at(c.end));
  EXPECT_EQ(store.lastSpan, c.span);
  // The answer must describe the event as re-read from the store after the save.
  const Event stored = *store.eventWithIdentifier(c.savedEventId);
  EXPECT_EQ(updated["event"],
            testing::writtenJson([&](JsonWriter& out) { mapEvent(out, stored); }));
}

// Worked shifts on S1, whose stored start is 2024-05-01T09:00Z: original 10:00 and start 11:00
// give +1 h, so 10:00, and end 12:30 minus start 11:00 keeps 1.5 h, so 11:30; start 09:20 gives
// -40 min, so 08:20, with the end left at 09:30; +1 h without an end puts 10:00 past 09:30 and
// fails. An unreadable original or a non-repeating event gets no shift but still the futureEvents
// span. Without future mode, occurrenceDate picks the 2024-05-08 occurrence and
// originalOccurrenceDate is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateTest,
    ::testing::Values(
        // The series moves by as much as the edited occurrence did (+1 h) and
        // takes the requested duration (1.5 h).
        UpdateCase{"future_shift_with_end",
                   R"({"eventId":"S1","futureEvents":true,
                       "originalOccurrenceDate":"2024-05-08T10:00:00Z",
                       "startDate":"2024-05-08T11:00:00Z","endDate":"2024-05-08T12:30:00Z"})",
                   "S1", "2024-05-01T10:00:00Z", "2024-05-01T11:30:00Z", Span::futureEvents},
        UpdateCase{"future_shift_without_end_keeps_end",
                   R"({"eventId":"S1","futureEvents":1,
                       "originalOccurrenceDate":"2024-05-08T10:00:00Z",
                       "startDate":"2024-05-08T09:20:00Z"})",
                   "S1", "2024-05-01T08:20:00Z", "2024-05-01T09:30:00Z", Span::futureEvents},
        UpdateCase{.name = "future_shift_past_end_fails",
                   .payload = R"({"eventId":"S1","futureEvents":true,
                       "originalOccurrenceDate":"2024-05-08T10:00:00Z",
                       "startDate":"2024-05-08T11:00:00Z"})",
                   .span = Span::futureEvents,
                   .error = "event_invalid_date_range"},
        UpdateCase{"future_unreadable_original_no_shift",
                   R"({"eventId":"S1","futureEvents":"true",
                       "originalOccurrenceDate":"last week",
                       "startDate":"2024-05-08T11:00:00Z","endDate":"2024-05-08T12:30:00Z"})",
                   "S1", "2024-05-08T11:00:00Z", "2024-05-08T12:30:00Z", Span::futureEvents},
        UpdateCase{"future_non_repeating_no_shift",
                   R"({"eventId":"E1","futureEvents":true,
                       "originalOccurrenceDate":"2024-05-02T09:00:00Z",
                       "startDate":"2024-05-02T11:00:00Z","endDate":"2024-05-02T12:00:00Z"})",
                   "E1", "2024-05-02T11:00:00Z", "2024-05-02T12:00:00Z", Span::futureEvents},
        UpdateCase{"single_occurrence_ignores_original",
                   R"({"eventId":"S1","occurrenceDate":"2024-05-08T09:00:00Z",
                       "originalOccurrenceDate":"2024-05-08T08:00:00Z",
                       "startDate":"2024-05-08T11:00:00Z","endDate":"2024-05-08T12:00:00Z"})",
                   "S1/20240508T090000Z", "2024-05-08T11:00:00Z", "2024-05-08T12:00:00Z"},
        UpdateCase{.name = "missing_event_id",
                   .payload = R"({"title":"x"})",
                   .error = "event_id_required"},
        UpdateCase{.name = "unknown_event",
                   .payload = R"({"eventId":"NOPE","title":"x"})",
                   .error = "event_not_found"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ChangeActionsTest, RefusedSaveOrRemovalReportsTheStoresText) {
  // The fake store turns each save and removal into a StoreError with this text, which the actions
  // let pass unchanged.
  store.refuseChanges = "The calendar is read-only.";
  EXPECT_EQ(failure(runCreateAction, R"({"startDate":"2024-05-03","endDate":"2024-05-03"})"),
            "The calendar is read-only.");
  // Update and delete get past resolution here, so the refusal comes from the store inside the
  // atomic change.
  EXPECT_EQ(failure(runUpdateAction, R"({"eventId":"E1","title":"x"})"),
            "The calendar is read-only.");
  EXPECT_EQ(failure(runDeleteAction, R"({"eventId":"E1"})"), "The calendar is read-only.");
  EXPECT_EQ(store.eventList, before);
}

TEST_F(ChangeActionsTest, DeleteRemovesWithSpanAndEchoesTheIdentifier) {
  // The first occurrence date is 30 s after the second S1 occurrence, inside the 90 s tolerance,
  // so that occurrence is removed; the text "no" does not turn on future mode.
  const struct {
    const char* payload;
    const char* removedEventId;
    Span span;
  } cases[] = {
      {R"({"eventId":"S1","occurrenceDate":"2024-05-08T09:00:30Z","futureEvents":true})",
       "S1/20240508T090000Z", Span::futureEvents},
      {R"({"eventId":"E1","futureEvents":"no"})", "E1", Span::thisEvent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    Json deleted = answer(runDeleteAction, c.payload);
    // The answer echoes the eventId as requested, "S1", even when an occurrence with another event
    // identifier was removed.
    const std::string requested = Json::parse(c.payload)["eventId"];
    EXPECT_EQ(deleted, (Json{{"ok", true},
                             {"authorizationStatus", "fullAccess"},
                             {"deleted", true},
                             {"eventId", requested}}));
    ASSERT_TRUE(store.lastRemovedEvent.has_value());
    EXPECT_EQ(store.lastRemovedEvent->eventId, c.removedEventId);
    EXPECT_EQ(store.lastSpan, c.span);
  }
}

TEST_F(ChangeActionsTest, DeleteOfUnknownEventRemovesNothing) {
  // Resolution fails before any removal, so future mode plays no part.
  EXPECT_EQ(failure(runDeleteAction, R"({"eventId":"NOPE","futureEvents":true})"),
            "event_not_found");
  EXPECT_EQ(store.removals, 0);
}

}  // namespace
}  // namespace relay::agenda
