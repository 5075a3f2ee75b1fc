/*
 * Checks how availability values are named and how mapEvent turns an Event into a JSON record. The
 * tests cover which keys are left out when texts are empty or dates are absent, that texts pass
 * through unchanged, and that only the first recurrence rule is described. They also check that a
 * title that is not UTF-8 leaves the writer failed. Records are compared as parsed JSON, so the
 * order of keys in the written text is not tested here.
 */
#include "relay/agenda/event_record.hpp"

#include <gtest/gtest.h>

#include "agenda_test_support.hpp"

namespace relay::agenda {
namespace {

using testing::at;

// Values outside the table on either side, 4 and -2, fall back to the same name as -1.
TEST(Availability, NamedByTableOthersNotSupported) {
  const std::pair<Availability, const char*> cases[] = {
      {-1, "notSupported"}, {0, "busy"},         {1, "free"},         {2, "tentative"},
      {3, "unavailable"},   {4, "notSupported"}, {-2, "notSupported"}};
  for (const auto& [raw, name] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(mapAvailability(raw), name);
  }
}

// Runs mapEvent on a fresh writer and parses what it wrote, so each expectation can be compared as
// a whole JSON value.
Json recordOf(const Event& event) {
  return testing::writtenJson([&](JsonWriter& out) { mapEvent(out, event); });
}

Event plainEvent() {
  Event event;
  event.id = "EVT-1";
  event.eventId = "EVT-1/20240501T083000Z";
  event.calendarId = "CAL";
  event.startDate = at("2024-05-01T08:30:00Z");
  event.endDate = at("2024-05-01T09:00:00.250Z");
  return event;
}

// Empty texts count as absent, and eventId and calendarId never reach the record. The end keeps
// its 250 milliseconds, while the start is written with .000 added.
TEST(EventRecord, MinimalEventHasOnlyTheAlwaysPresentKeys) {
  auto event = plainEvent();
  event.location = "";
  event.notes = "";
  event.url = "";
  event.timeZone = "";
  event.availability = -1;
  EXPECT_EQ(recordOf(event), Json::parse(R"({"id":"EVT-1","title":"","allDay":false,
      "startDate":"2024-05-01T08:30:00.000Z","endDate":"2024-05-01T09:00:00.250Z",
      "availability":"notSupported"})"));
}

TEST(EventRecord, FullEventKeepsTextsUnchanged) {
  auto event = plainEvent();
  event.title = " Stand-up ü ";
  event.allDay = true;
  event.location = "Room 4";
  event.notes = "line one\nline two";
  event.url = "https://example.org/a?b=c";
  event.occurrenceDate = at("2024-05-01T08:00:00Z");
  event.timeZone = "Europe/Berlin";
  event.availability = 2;
  RecurrenceRule yearly;
  yearly.frequency = 3;
  event.recurrenceRules = {yearly};
  EXPECT_EQ(recordOf(event), Json::parse(R"({"id":"EVT-1","title":" Stand-up ü ","allDay":true,
      "startDate":"2024-05-01T08:30:00.000Z","endDate":"2024-05-01T09:00:00.250Z",
      "location":"Room 4","notes":"line one\nline two","url":"https://example.org/a?b=c",
      "occurrenceDate":"2024-05-01T08:00:00.000Z","timeZone":"Europe/Berlin",
      "availability":"tentative","recurrence":"yearly",
      "recurrenceRule":{"frequency":"yearly","interval":1}})"));
}

// Frequency 6 has no name, so both the recurrence text and the rule's frequency are written as
// empty strings; neither key is dropped.
TEST(EventRecord, UnknownFrequencyGivesEmptyRecurrenceText) {
  auto event = plainEvent();
  RecurrenceRule rule;
  rule.frequency = 6;
  event.recurrenceRules = {rule};
  auto record = recordOf(event);
  EXPECT_EQ(record["recurrence"], "");
  EXPECT_EQ(record["recurrenceRule"]["frequency"], "");
}

TEST(EventRecord, OnlyTheFirstRuleIsDescribed) {
  auto event = plainEvent();
  RecurrenceRule yearly, weekly;
  yearly.frequency = 3;
  weekly.frequency = 1;
  event.recurrenceRules = {yearly, weekly};
  auto record = recordOf(event);
  EXPECT_EQ(record["recurrence"], "yearly");
  EXPECT_EQ(record["recurrenceRule"], Json::parse(R"({"frequency":"yearly","interval":1})"));
}

// The writer is inspected directly rather than through recordOf, because a failed writer leaves no
// JSON to parse.
TEST(EventRecord, TextThatIsNotUtf8LeavesTheWriterFailed) {
  auto event = plainEvent();
  event.title = "caf\xc3";
  JsonWriter out;
  mapEvent(out, event);
  EXPECT_FALSE(out.good());
}

}  // namespace
}  // namespace relay::agenda
