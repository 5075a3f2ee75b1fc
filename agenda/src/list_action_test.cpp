/*
 * Tests the list window defaults and the list answer built from a FakeStore. They cover which
 * payload dates are accepted, the calendar-day arithmetic of the defaults, and the stable sort
 * order of calendars and events. They also check how colour, source and the primary flag are
 * written, and that each event calendar gets exactly one query over the whole window. The answer
 * is captured with its status and raw bytes, so the trailing newline is checked too.
 */
#include "relay/agenda/list_action.hpp"

#include <gtest/gtest.h>

#include "agenda_test_support.hpp"
#include "fake_store.hpp"
#include "relay/system_calendar.hpp"

namespace relay::agenda {
namespace {

using testing::at;
using testing::captureAnswer;
using testing::FakeStore;
using testing::storedEvent;

TEST(ListWindow, DatesFromPayloadOrCalendarDayDefaults) {
  // Berlin moves to summer time on 2024-03-31: 30 calendar days after 13:00
  // CET is 13:00 CEST, one hour less than 30 * 24 hours.
  const Instant now = at("2024-03-30T12:00:00Z");
  // Going back one day stays in winter time, so the default start is exactly 24 hours before now.
  const Instant defaultStart = at("2024-03-29T12:00:00Z");
  const Instant defaultEnd = at("2024-04-29T11:00:00Z");
  // Numbers, null, text without a zone and loose text all fall back to the defaults. Date-only
  // text means midnight UTC. A start later than the end is kept as given.
  const struct {
    const char* payload;
    ListWindow expected;
  } cases[] = {
      {R"({})", {defaultStart, defaultEnd}},
      {R"({"startDate":20240501,"endDate":null})", {defaultStart, defaultEnd}},
      {R"({"startDate":"2024-05-01T08:30:00","endDate":"May 31"})", {defaultStart, defaultEnd}},
      {R"({"endDate":"2024-05-31"})", {defaultStart, at("2024-05-31T00:00:00Z")}},
      {R"({"startDate":"2024-05-31","endDate":"2024-05-01T10:00:00+02:00"})",
       {at("2024-05-31T00:00:00Z"), at("2024-05-01T08:00:00Z")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(listWindowFromPayload(Json::parse(c.payload), now), c.expected);
  }
}

class ListActionTest : public ::testing::Test {
 protected:
  // Every run must report status 0 and end its output with a newline; the parsed JSON is returned
  // for comparison.
  Json list(const char* payloadText) {
    auto answer = captureAnswer([&] { runListAction(Json::parse(payloadText), store); });
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.bytes.back(), '\n');
    return answer.json;
  }

  FakeStore store;
};

TEST_F(ListActionTest, EmptyStoreListsNoCalendars) {
  EXPECT_EQ(list(R"({"startDate":"2024-05-01","endDate":"2024-05-31"})"),
            Json::parse(R"({"ok":true,"authorizationStatus":"fullAccess",
                "startDate":"2024-05-01T00:00:00.000Z","endDate":"2024-05-31T00:00:00.000Z",
                "appleCalendars":[]})"));
}

// alpha and Alpha compare equal ignoring case, so A-lower stays before A-upper as they were added.
// tie-1 and tie-2 share a start and keep their list order even though tie-2 ends first. The
// reminder calendar and the June event are not listed, and the pattern colour is written as
// #000000.
TEST_F(ListActionTest, CalendarsByTitleEventsByStartBothStable) {
  store.addCalendar("B", "beta").color = "#FF0000";
  auto& lower = store.addCalendar("A-lower", "alpha");
  // A calendar without a source writes an empty source text.
  lower.source.reset();
  lower.allowsModifications = false;
  store.addCalendar("A-upper", "Alpha").color = "pattern:dots";
  store.addCalendar("R", "Errands", EntityType::reminder);
  store.defaultEventCalendar = "A-upper";
  store.eventList = {
      storedEvent("late", "A-upper", "2024-05-03T08:00:00Z", "2024-05-03T09:00:00Z"),
      storedEvent("tie-1", "A-upper", "2024-05-02T08:00:00Z", "2024-05-02T09:00:00Z"),
      storedEvent("outside", "A-upper", "2024-06-02T08:00:00Z", "2024-06-02T09:00:00Z"),
      storedEvent("tie-2", "A-upper", "2024-05-02T08:00:00Z", "2024-05-02T08:30:00Z"),
      storedEvent("beta-1", "B", "2024-05-10T08:00:00Z", "2024-05-10T09:00:00Z"),
  };

  Json answer = list(R"({"startDate":"2024-05-01","endDate":"2024-05-31"})");

  // The expected records show that stored events have their occurrence date equal to their start,
  // busy availability and no texts, so only these keys appear.
  auto eventRecord = [](const char* id, const char* start, const char* end) {
    return Json{{"id", id},
                {"title", ""},
                {"allDay", false},
                {"startDate", start},
                {"endDate", end},
                {"occurrenceDate", start},
                {"availability", "busy"}};
  };
  Json expected = Json::parse(R"([
      {"id":"A-lower","title":"alpha","color":"#000000","isPrimary":false,"source":"",
       "allowsModifications":false,"events":[]},
      {"id":"A-upper","title":"Alpha","color":"#000000","isPrimary":true,"source":"Local",
       "allowsModifications":true,"events":[]},
      {"id":"B","title":"beta","color":"#FF0000","isPrimary":false,"source":"Local",
       "allowsModifications":true,"events":[]}])");
  expected[1]["events"] = {
      eventRecord("tie-1", "2024-05-02T08:00:00.000Z", "2024-05-02T09:00:00.000Z"),
      eventRecord("tie-2", "2024-05-02T08:00:00.000Z", "2024-05-02T08:30:00.000Z"),
      eventRecord("late", "2024-05-03T08:00:00.000Z", "2024-05-03T09:00:00.000Z")};
  expected[2]["events"] = {
      eventRecord("beta-1", "2024-05-10T08:00:00.000Z", "2024-05-10T09:00:00.000Z")};
  EXPECT_EQ(answer["appleCalendars"], expected);

  // One query per event calendar, each over the whole window.
  const Instant start = at("2024-05-01"), end = at("2024-05-31");
  EXPECT_EQ(store.eventQueries,
            (std::vector<FakeStore::EventQuery>{
                {start, end, {"A-lower"}}, {start, end, {"A-upper"}}, {start, end, {"B"}}}));
}

// No default calendar is set, so the optional comparison is false for every calendar.
TEST_F(ListActionTest, WithoutDefaultCalendarNoneIsPrimary) {
  store.addCalendar("A", "A");
  store.addCalendar("B", "B");
  const Json answer = list("{}");
  for (const auto& calendar : answer["appleCalendars"]) EXPECT_EQ(calendar["isPrimary"], false);
}

// The current time cannot be fixed, so the window read back from the answer is bracketed by the
// clock before and after the run. Both readings are floored to milliseconds, as the answer's dates
// are. A null or unreadable date falls back to its default.
TEST_F(ListActionTest, DefaultWindowIsYesterdayToThirtyDaysAhead) {
  using std::chrono::floor;
  using std::chrono::milliseconds;
  const Instant before = floor<milliseconds>(std::chrono::system_clock::now());
  Json answer = list(R"({"startDate":null,"endDate":"soon"})");
  const Instant after = floor<milliseconds>(std::chrono::system_clock::now());

  auto start = parseInputDate(answer["startDate"].get<std::string>());
  auto end = parseInputDate(answer["endDate"].get<std::string>());
  ASSERT_TRUE(start && end);
  EXPECT_LE(*addDays(before, -1), *start);
  EXPECT_LE(*start, *addDays(after, -1));
  EXPECT_LE(*addDays(before, 30), *end);
  EXPECT_LE(*end, *addDays(after, 30));
}

}  // namespace
}  // namespace relay::agenda
