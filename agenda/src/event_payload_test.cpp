/*
 * Checks applyPayloadToEvent case by case: each payload is applied to a fully filled event, and
 * the result must equal that event with the case's own change applied, or the call must throw the
 * case's error code. The cases pin down, key by key, when a value sets, clears or leaves a
 * property. A second test checks the date requirement on a store's new event.
 */
#include "relay/agenda/event_payload.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "agenda_test_support.hpp"
#include "fake_store.hpp"

namespace relay::agenda {
namespace {

using testing::at;
using testing::failureOf;
using testing::FakeStore;
using testing::storedEvent;

// The rule that "frequency":"daily" should yield; raw frequency 0 is compared as daily here.
RecurrenceRule dailyRule() {
  RecurrenceRule rule;
  rule.frequency = 0;
  return rule;
}

// Every optional property is set, so each clearing case shows as a change.
Event baseEvent() {
  auto event = storedEvent("E1", "CAL", "2024-05-01T08:00:00Z", "2024-05-01T09:00:00Z");
  event.title = "Old";
  event.location = "Room";
  event.notes = "Old notes";
  event.url = "https://old.example/";
  event.timeZone = "Europe/Berlin";
  RecurrenceRule weekly;
  weekly.frequency = 1;
  event.recurrenceRules = {weekly};
  return event;
}

// When error is set, change is not used.
struct ApplyCase {
  const char* name;
  const char* payload;
  std::function<void(Event&)> change;  // what the payload does to baseEvent()
  const char* error = "";              // or the code it raises
};

void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

// The change for cases that must leave the event exactly as it was.
const std::function<void(Event&)> kUnchanged = [](Event&) {};

// Notable cases: 12:00+02:00 is 10:00Z, after the 09:00Z end, so it fails; a start without an
// offset is not a date text and is kept; a non-text description yields to notes, and null in notes
// then clears; a present recurrenceRule wins over clearRecurrence either way; "maybe" and "no"
// change nothing.
std::vector<ApplyCase> applyCases() {
  return {
      {"empty_title_set", R"({"title":""})", [](Event& e) { e.title = ""; }},
      {"null_title_kept", R"({"title":null})", kUnchanged},
      {"numeric_title_kept", R"({"title":5})", kUnchanged},
      {"end_equal_to_start", R"({"endDate":"2024-05-01T08:00:00Z"})",
       [](Event& e) { e.endDate = e.startDate; }},
      {"end_before_start", R"({"endDate":"2024-05-01T07:59:59Z"})", kUnchanged,
       "event_invalid_date_range"},
      {"start_after_current_end", R"({"startDate":"2024-05-01T12:00:00+02:00"})", kUnchanged,
       "event_invalid_date_range"},
      {"unreadable_start_kept", R"({"startDate":"2024-05-01T07:00:00"})", kUnchanged},
      {"all_day_from_text", R"({"allDay":"1"})", [](Event& e) { e.allDay = true; }},
      {"all_day_unreadable_kept", R"({"allDay":"maybe"})", kUnchanged},
      {"description_wins", R"({"description":"D","notes":"N"})", [](Event& e) { e.notes = "D"; }},
      {"empty_description_clears", R"({"description":"","notes":"N"})",
       [](Event& e) { e.notes.reset(); }},
      {"numeric_description_yields", R"({"description":5,"notes":"N"})",
       [](Event& e) { e.notes = "N"; }},
      {"null_description_clears", R"({"description":null})", [](Event& e) { e.notes.reset(); }},
      {"null_notes_clears", R"({"description":5,"notes":null})", [](Event& e) { e.notes.reset(); }},
      {"numeric_notes_kept", R"({"notes":5})", kUnchanged},
      {"location_set", R"({"location":"Hall"})", [](Event& e) { e.location = "Hall"; }},
      {"null_location_clears", R"({"location":null})", [](Event& e) { e.location.reset(); }},
      {"empty_location_clears", R"({"location":""})", [](Event& e) { e.location.reset(); }},
      {"numeric_location_clears", R"({"location":3})", [](Event& e) { e.location.reset(); }},
      {"url_set", R"({"url":"https://new.example/path?q=1"})",
       [](Event& e) { e.url = "https://new.example/path?q=1"; }},
      {"empty_url_clears", R"({"url":""})", [](Event& e) { e.url.reset(); }},
      {"invalid_url_clears", R"({"url":"not a url"})", [](Event& e) { e.url.reset(); }},
      {"numeric_url_clears", R"({"url":1})", [](Event& e) { e.url.reset(); }},
      {"zone_set", R"({"timeZone":"America/New_York"})",
       [](Event& e) { e.timeZone = "America/New_York"; }},
      {"unknown_zone_clears", R"({"timeZone":"Mars/Olympus"})",
       [](Event& e) { e.timeZone.reset(); }},
      {"empty_zone_clears", R"({"timeZone":""})", [](Event& e) { e.timeZone.reset(); }},
      {"null_zone_clears", R"({"timeZone":null})", [](Event& e) { e.timeZone.reset(); }},
      {"calendar_moved", R"({"calendarIdentifier":"OTHER"})",
       [](Event& e) { e.calendarId = "OTHER"; }},
      {"unknown_calendar_kept", R"({"calendarIdentifier":"NOPE"})", kUnchanged},
      {"null_rule_clears", R"({"recurrenceRule":null,"clearRecurrence":false})",
       [](Event& e) { e.recurrenceRules.clear(); }},
      {"unusable_rule_clears", R"({"recurrenceRule":{"frequency":"bogus"}})",
       [](Event& e) { e.recurrenceRules.clear(); }},
      {"rule_replaces", R"({"recurrenceRule":{"frequency":"daily"},"clearRecurrence":true})",
       [](Event& e) { e.recurrenceRules = {dailyRule()}; }},
      {"clear_recurrence", R"({"clearRecurrence":true})",
       [](Event& e) { e.recurrenceRules.clear(); }},
      {"clear_recurrence_text", R"({"clearRecurrence":" TRUE"})",
       [](Event& e) { e.recurrenceRules.clear(); }},
      {"clear_recurrence_false_kept", R"({"clearRecurrence":"no"})", kUnchanged},
  };
}

class ApplyPayloadTest : public ::testing::TestWithParam<ApplyCase> {
 protected:
  void SetUp() override {
    // Only these two calendars exist, so "NOPE" finds none and the event keeps CAL.
    store.addCalendar("CAL", "Work");
    store.addCalendar("OTHER", "Home");
  }
  FakeStore store;
};

TEST_P(ApplyPayloadTest, ChangesTheEvent) {
  const auto& c = GetParam();
  Event event = baseEvent();
  // failureOf gives "returned" when the call neither throws nor answers, which is the success
  // outcome here.
  std::string outcome =
      failureOf([&] { applyPayloadToEvent(event, Json::parse(c.payload), store); });
  // On an error the event is left partly changed, so only the code is compared.
  if (*c.error != '\0') {
    EXPECT_EQ(outcome, c.error);
    return;
  }
  EXPECT_EQ(outcome, "returned");
  Event expected = baseEvent();
  c.change(expected);
  EXPECT_EQ(event, expected);
  // Applying a payload never saves, even on success.
  EXPECT_EQ(store.saves, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyPayloadTest, ::testing::ValuesIn(applyCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Starts from a store's new event, so both dates must come from the payload; "tomorrow" is not a
// date text, and equal date-only start and end are accepted.
TEST(ApplyPayloadToNewEvent, NeedsBothDates) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "event_start_end_required"},
      {R"({"startDate":"2024-05-01T08:00:00Z"})", "event_start_end_required"},
      {R"({"startDate":"tomorrow","endDate":"2024-05-01T09:00:00Z"})", "event_start_end_required"},
      {R"({"startDate":"2024-05-01","endDate":"2024-05-01"})", "returned"},
  };
  FakeStore store;
  for (const auto& [payload, outcome] : cases) {
    SCOPED_TRACE(payload);
    Event event = store.newEvent();
    EXPECT_EQ(failureOf([&] { applyPayloadToEvent(event, Json::parse(payload), store); }), outcome);
  }
}

}  // namespace
}  // namespace relay::agenda
