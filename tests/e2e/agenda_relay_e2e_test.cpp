// agenda-relay run as the host runs it, on a scratch store prepared with
// relay-store; every answer is checked whole.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <random>

#include "e2e_home.hpp"

namespace relay::testing {
namespace {

using std::chrono::milliseconds;
using Instant = std::chrono::sys_time<milliseconds>;

// "2024-05-01T08:30:00.000Z" as an instant; the epoch when it is not that form.
Instant instantFromIso(const std::string& text) {
  // All seven fields must be read; for example "2024-05-01T08:30:00.000Z" gives 2024, 5, 1, 8, 30,
  // 0 and 0 milliseconds.
  std::tm parts{};
  int millis = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis) != 7) {
    ADD_FAILURE() << "not an answer date: " << text;
    return {};
  }
  // std::tm counts years from 1900 and months from 0, so 2024-05 becomes tm_year 124 and tm_mon 4;
  // timegm then reads the fields as UTC, not in the local zone.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return Instant(std::chrono::seconds(timegm(&parts))) + milliseconds(millis);
}

// `instant` moved by `days` calendar days in this process's zone, keeping the
// wall-clock time (the bridges' default window is made this way).
Instant shiftCalendarDays(Instant instant, int days) {
  // Only whole seconds go through localtime_r and mktime; the leftover milliseconds, instant minus
  // seconds, are added back at the end.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
  std::time_t time = std::chrono::system_clock::to_time_t(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  // The day may run past the month's end; mktime normalises it, so 31 May plus 1 becomes 1 June.
  local.tm_mday += days;
  // -1 lets mktime choose daylight saving for the new date, so a shift across a change keeps the
  // wall-clock hour while the UTC offset moves by an hour.
  local.tm_isdst = -1;
  return Instant(std::chrono::seconds(std::mktime(&local))) + (instant - seconds);
}

// Truncated to milliseconds, the precision answer dates carry, so comparisons against them are
// exact.
Instant now() { return std::chrono::floor<milliseconds>(std::chrono::system_clock::now()); }

// Each value is dumped as JSON text, so strings keep their quotes and compare directly with what
// texts() builds.
std::vector<std::string> valuesOf(const Json& records, const std::string& key) {
  std::vector<std::string> values;
  for (const auto& record : records) values.push_back(field(record, key).dump());
  return values;
}

// Quotes each value as JSON text, the form valuesOf produces; Standup becomes the seven letters
// wrapped in double quotes.
std::vector<std::string> texts(std::initializer_list<const char*> values) {
  std::vector<std::string> quoted;
  for (const char* value : values) quoted.push_back(Json(value).dump());
  return quoted;
}

// gtest builds a new fixture, and so a new E2eHome, for each test; SetUp grants calendar access
// first, so calls run with full access unless a test sets another status.
class AgendaRelayTest : public ::testing::Test {
 protected:
  void SetUp() override { home.toolOk({"access", "calendars", "grant"}); }

  // The whole success answer of a list in [start, end).
  Json list(const std::string& start, const std::string& end) const {
    return bridgeAnswer(home.agenda({"list", Json{{"startDate", start}, {"endDate", end}}.dump()}),
                        0);
  }

  // The events that calendar `title` lists in [start, end).
  Json listEvents(const std::string& start, const std::string& end,
                  const std::string& title = "Calendar") const {
    // Walks the calendars of the list answer and returns the events of the first one whose title
    // matches.
    for (const auto& calendar : field(list(start, end), "appleCalendars")) {
      if (field(calendar, "title") == title) return field(calendar, "events");
    }
    // A missing calendar fails the test but still returns an empty array, so the caller's
    // comparisons go on.
    ADD_FAILURE() << "no calendar " << title << " listed";
    return Json::array();
  }

  // Runs a change that must succeed; answers its "event" record.
  Json change(const std::string& action, const Json& payload) const {
    const Json answer = bridgeAnswer(home.agenda({action, payload.dump()}), 0);
    EXPECT_EQ(field(answer, "ok"), true);
    EXPECT_EQ(field(answer, "authorizationStatus"), "fullAccess");
    // The success envelope holds exactly ok, authorizationStatus and event; any extra key fails
    // this size check.
    EXPECT_EQ(answer.size(), 3u) << answer.dump();
    return field(answer, "event");
  }

  E2eHome home;
};

// --- the list window ---

struct WindowCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* start;  // nullptr: the default start
  const char* end;    // nullptr: the default end
};

// Bare dates become midnight UTC, and a LIST payload with an offset is converted to UTC, so
// 10:00+02:00 becomes 08:00Z; a bound given as nullptr must be the bridge's default.
const WindowCase kWindowCases[] = {
    {"NoArguments", {}, nullptr, nullptr},
    {"TwoDatesWithoutAction",
     {"2024-05-01", "2024-05-31"},
     "2024-05-01T00:00:00.000Z",
     "2024-05-31T00:00:00.000Z"},
    {"ListWithStartOnly", {"list", "2024-05-01"}, "2024-05-01T00:00:00.000Z", nullptr},
    {"UnknownWordAsStart", {"tomorrow"}, nullptr, nullptr},
    {"LISTInCapitals",
     {"LIST", R"({"endDate":"2024-05-31T10:00:00+02:00"})"},
     nullptr,
     "2024-05-31T08:00:00.000Z"},
};

class ListWindowTest : public AgendaRelayTest, public ::testing::WithParamInterface<WindowCase> {};

// The bridge computes its default between before and after, so the bound must lie between those
// two instants shifted by days: -1 for the start, 30 for the end.
void expectDefaultBound(const Json& text, Instant before, Instant after, int days) {
  ASSERT_TRUE(text.is_string());
  const Instant bound = instantFromIso(text.get<std::string>());
  EXPECT_LE(shiftCalendarDays(before, days), bound) << text;
  EXPECT_GE(shiftCalendarDays(after, days), bound) << text;
}

TEST_P(ListWindowTest, AnswersTheWindowAndEveryCalendar) {
  ::setenv("TZ", "Europe/Berlin", 1);  // the children's zone, for the day arithmetic here
  ::tzset();
  // The first calendar of the store's own listing supplies the id and colour the answer must echo.
  const WindowCase& c = GetParam();
  const Json listing = home.calendarsJson();
  const Json calendar = listing["calendars"][0];
  ASSERT_EQ(calendar["type"], "events");

  // Sampling the clock on both sides of the bridge call brackets the moment it chose its default
  // window.
  const Instant before = now();
  const Json answer = bridgeAnswer(home.agenda(c.arguments), 0);
  const Instant after = now();

  const Json expectedCalendars = Json::array({{{"id", calendar["id"]},
                                               {"title", "Calendar"},
                                               {"color", hexOfStoreColour(calendar["color"])},
                                               {"isPrimary", true},
                                               {"source", "Local"},
                                               {"allowsModifications", true},
                                               {"events", Json::array()}}});
  // The dates are copied from the answer so the whole-object comparison checks every other key;
  // the dates are checked on their own below.
  const Json expected{{"ok", true},
                      {"authorizationStatus", "fullAccess"},
                      {"startDate", field(answer, "startDate")},
                      {"endDate", field(answer, "endDate")},
                      {"appleCalendars", expectedCalendars}};
  EXPECT_EQ(answer, expected);
  if (c.start) {
    EXPECT_EQ(field(answer, "startDate"), c.start);
  } else {
    expectDefaultBound(field(answer, "startDate"), before, after, -1);
  }
  if (c.end) {
    EXPECT_EQ(field(answer, "endDate"), c.end);
  } else {
    expectDefaultBound(field(answer, "endDate"), before, after, 30);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, ListWindowTest, ::testing::ValuesIn(kWindowCases),
                         [](const auto& test) { return std::string(test.param.name); });

// --- envelopes of the bridge's own refusals ---

TEST_F(AgendaRelayTest, BridgeRefusalsAnswerWithTheCodeAlone) {
  // Each refusal comes from the bridge's own validation, so only its code and the fullAccess
  // status are expected.
  const struct {
    const char* action;
    const char* payload;
    const char* code;
  } cases[] = {
      {"create", "{}", "event_start_end_required"},
      {"update", R"({"title":"x"})", "event_id_required"},
      {"delete", R"({"eventId":"NO-SUCH-EVENT"})", "event_not_found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    expectErrorAnswer(home.agenda({c.action, c.payload}), c.code, "fullAccess");
  }
}

// --- access ---

struct AccessCase {
  int status;
  const char* statusText;
  const char* code;  // nullptr: nobody can be asked, the store's description
  // True only for the status under which the create must reach the store.
  bool saves;
};

// Each status number is set with the tool before the create; statusText is what the answer must
// report for it.
const AccessCase kAccessCases[] = {
    {0, "notDetermined", nullptr, false},
    {1, "restricted", "calendar_permission_denied", false},
    {2, "denied", "calendar_permission_denied", false},
    {3, "fullAccess", "", true},
    {4, "writeOnly", "calendar_permission_write_only", false},
    {7, "unknown", nullptr, false},
};

class AgendaAccessTest : public AgendaRelayTest,
                         public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AgendaAccessTest, CreateRunsOnlyWithFullAccess) {
  const AccessCase& c = GetParam();
  // The access state is read after setting it, so the test can show that the create leaves it
  // unchanged.
  home.toolOk({"access", "calendars", "set", std::to_string(c.status)});
  const std::string accessBefore = home.toolOk({"access"});
  const Json payload{{"title", "Dentist"},
                     {"startDate", "2025-06-02T07:00:00Z"},
                     {"endDate", "2025-06-02T08:00:00Z"}};

  const auto result = home.agenda({"create", payload.dump()});

  if (c.saves) {
    const Json answer = bridgeAnswer(result, 0);
    const Json event = field(answer, "event");
    const Json expected{{"ok", true},
                        {"authorizationStatus", "fullAccess"},
                        {"event",
                         {{"id", field(event, "id")},
                          {"title", "Dentist"},
                          {"startDate", "2025-06-02T07:00:00.000Z"},
                          {"endDate", "2025-06-02T08:00:00.000Z"},
                          {"allDay", false},
                          {"occurrenceDate", "2025-06-02T07:00:00.000Z"},
                          {"timeZone", "Europe/Berlin"},
                          {"availability", "busy"}}}};
    EXPECT_EQ(answer, expected);
    // The id is made by the store, so it is copied from the answer into the expected record and
    // only checked to be a non-empty string.
    EXPECT_TRUE(field(event, "id").is_string() && !event["id"].get<std::string>().empty());
  } else if (c.code) {
    expectErrorAnswer(result, c.code, c.statusText);
  } else {
    // With no code, the error must be the store's description, checked with the text "relay-store
    // access".
    expectStoreErrorAnswer(result, "relay-store access", c.statusText);
  }
  EXPECT_EQ(home.toolOk({"access"}), accessBefore) << "a refusal records nothing";
  // Only a status that saves may leave an entry with this summary in the export.
  EXPECT_EQ(home.exportAll().find("SUMMARY:Dentist") != std::string::npos, c.saves);
}

INSTANTIATE_TEST_SUITE_P(Statuses, AgendaAccessTest, ::testing::ValuesIn(kAccessCases),
                         [](const auto& test) {
                           return "Status" + std::to_string(test.param.status);
                         });

// --- repeating events ---

class SeriesTest : public AgendaRelayTest {
 protected:
  // Imports the weekly series; the tool prints one id per imported item, each ending in a newline,
  // so after the final newline is dropped exactly one line must remain.
  void SetUp() override {
    AgendaRelayTest::SetUp();
    seriesId = home.toolOk({"import", testDataPath("e2e_weekly_series.ics").string()});
    ASSERT_TRUE(seriesId.ends_with('\n')) << seriesId;
    seriesId.pop_back();
    ASSERT_EQ(seriesId.find('\n'), std::string::npos) << "one item imported";
  }

  // May 2024 covers all four occurrences of the imported series.
  Json listMay() const { return listEvents("2024-05-01", "2024-06-01"); }

  std::string seriesId;
};

TEST_F(SeriesTest, ImportedSeriesListsEachOccurrence) {
  // The series runs weekly at 08:00 UTC on the 6th, 13th, 20th and 27th; every occurrence shares
  // the series id and the same rule.
  Json expected = Json::array();
  for (const char* day : {"06", "13", "20", "27"}) {
    const std::string start = std::string("2024-05-") + day + "T08:00:00.000Z";
    expected.push_back(
        {{"id", seriesId},
         {"title", "Standup"},
         {"startDate", start},
         {"endDate", std::string("2024-05-") + day + "T08:30:00.000Z"},
         {"allDay", false},
         {"occurrenceDate", start},
         {"timeZone", "Europe/Berlin"},
         {"availability", "busy"},
         {"recurrenceRule", {{"frequency", "weekly"}, {"interval", 1}, {"occurrence", 4}}},
         {"recurrence", "weekly"}});
  }
  EXPECT_EQ(listMay(), expected);
}

TEST_F(AgendaRelayTest, CreatedRuleListsEachOccurrence) {
  const Json event =
      change("create", {{"title", "Review"},
                        {"startDate", "2025-06-02T07:00:00Z"},
                        {"endDate", "2025-06-02T07:30:00Z"},
                        {"recurrenceRule", {{"frequency", "daily"}, {"occurrence", 3}}}});
  // Given only frequency and count, the answer fills in an interval of 1.
  EXPECT_EQ(field(event, "recurrenceRule"),
            (Json{{"frequency", "daily"}, {"interval", 1}, {"occurrence", 3}}));

  const Json events = listEvents("2025-06-01", "2025-06-30");
  EXPECT_EQ(
      valuesOf(events, "startDate"),
      texts({"2025-06-02T07:00:00.000Z", "2025-06-03T07:00:00.000Z", "2025-06-04T07:00:00.000Z"}));
  // For an unmoved occurrence occurrenceDate equals startDate, and all three share the created
  // event's id.
  EXPECT_EQ(valuesOf(events, "occurrenceDate"), valuesOf(events, "startDate"));
  EXPECT_EQ(valuesOf(events, "id"), std::vector<std::string>(3, field(event, "id").dump()));
}

TEST_F(SeriesTest, UpdatingOneOccurrenceChangesOnlyIt) {
  // Moving the 13 May occurrence to 09:00 changes only it; its occurrenceDate keeps the original
  // 08:00 slot that names it.
  const Json event = change("update", {{"eventId", seriesId},
                                       {"occurrenceDate", "2024-05-13T08:00:00.000Z"},
                                       {"title", "Standup (late)"},
                                       {"startDate", "2024-05-13T09:00:00Z"},
                                       {"endDate", "2024-05-13T09:30:00Z"}});
  EXPECT_EQ(field(event, "id"), seriesId);
  EXPECT_EQ(field(event, "title"), "Standup (late)");
  EXPECT_EQ(field(event, "startDate"), "2024-05-13T09:00:00.000Z");
  EXPECT_EQ(field(event, "endDate"), "2024-05-13T09:30:00.000Z");
  EXPECT_EQ(field(event, "occurrenceDate"), "2024-05-13T08:00:00.000Z");

  const Json events = listMay();
  EXPECT_EQ(valuesOf(events, "title"), texts({"Standup", "Standup (late)", "Standup", "Standup"}));
  EXPECT_EQ(valuesOf(events, "startDate"),
            texts({"2024-05-06T08:00:00.000Z", "2024-05-13T09:00:00.000Z",
                   "2024-05-20T08:00:00.000Z", "2024-05-27T08:00:00.000Z"}));
  // The moved occurrence still lists under the series id.
  EXPECT_EQ(valuesOf(events, "id"), std::vector<std::string>(4, Json(seriesId).dump()));
}

TEST_F(SeriesTest, FutureUpdateFromLaterOccurrenceSplitsTheSeries) {
  // futureEvents from the third occurrence splits the series: 20 May onward becomes a new event
  // with its own id, while 6 and 13 May keep the old one.
  const Json event = change("update", {{"eventId", seriesId},
                                       {"occurrenceDate", "2024-05-20T08:00:00.000Z"},
                                       {"futureEvents", true},
                                       {"title", "Team standup"}});
  const Json newId = field(event, "id");
  EXPECT_NE(newId, seriesId);
  EXPECT_EQ(field(event, "title"), "Team standup");
  EXPECT_EQ(field(event, "startDate"), "2024-05-20T08:00:00.000Z");

  const Json events = listMay();
  EXPECT_EQ(valuesOf(events, "title"),
            texts({"Standup", "Standup", "Team standup", "Team standup"}));
  EXPECT_EQ(valuesOf(events, "id"),
            (std::vector<std::string>{Json(seriesId).dump(), Json(seriesId).dump(), newId.dump(),
                                      newId.dump()}));
  EXPECT_EQ(valuesOf(events, "startDate"),
            texts({"2024-05-06T08:00:00.000Z", "2024-05-13T08:00:00.000Z",
                   "2024-05-20T08:00:00.000Z", "2024-05-27T08:00:00.000Z"}));
  ASSERT_EQ(events.size(), 4u);
  // The new series starts at the third of four occurrences, so its count is 4 minus 2, which is 2.
  EXPECT_EQ(field(events[2]["recurrenceRule"], "occurrence"), 2)
      << "the remaining count moves along";
}

struct DeleteCase {
  const char* name;
  Json extra;                          // payload keys beside "eventId"
  std::vector<std::string> remaining;  // start dates left in May
};

// Without occurrenceDate the delete takes the first occurrence; with futureEvents and no date it
// takes the whole series, leaving nothing in May.
const DeleteCase kDeleteCases[] = {
    {"OneOccurrence",
     {{"occurrenceDate", "2024-05-13T08:00:00.000Z"}},
     texts({"2024-05-06T08:00:00.000Z", "2024-05-20T08:00:00.000Z", "2024-05-27T08:00:00.000Z"})},
    {"LaterOccurrenceAndFuture",
     {{"occurrenceDate", "2024-05-20T08:00:00.000Z"}, {"futureEvents", true}},
     texts({"2024-05-06T08:00:00.000Z", "2024-05-13T08:00:00.000Z"})},
    {"FirstOccurrenceOnly", Json::object(),
     texts({"2024-05-13T08:00:00.000Z", "2024-05-20T08:00:00.000Z", "2024-05-27T08:00:00.000Z"})},
    {"WholeSeries", {{"futureEvents", true}}, {}},
};

class SeriesDeleteTest : public SeriesTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(SeriesDeleteTest, RemovesExactlyTheNamedOccurrences) {
  const DeleteCase& c = GetParam();
  // The case's keys are copied before eventId is added, so the shared table stays unchanged across
  // runs.
  Json payload = c.extra;
  payload["eventId"] = seriesId;

  const Json answer = bridgeAnswer(home.agenda({"delete", payload.dump()}), 0);

  // The delete answer carries no event record, only deleted and the eventId from the payload.
  EXPECT_EQ(answer, (Json{{"ok", true},
                          {"authorizationStatus", "fullAccess"},
                          {"deleted", true},
                          {"eventId", seriesId}}));
  EXPECT_EQ(valuesOf(listMay(), "startDate"), c.remaining);
}

INSTANTIATE_TEST_SUITE_P(Spans, SeriesDeleteTest, ::testing::ValuesIn(kDeleteCases),
                         [](const auto& test) { return std::string(test.param.name); });

// --- the store's refusals ---

TEST_F(AgendaRelayTest, RefusedCreatesAnswerTheStoreDescriptionAndSaveNothing) {
  // The tool prints the new calendar's id followed by a newline, which the first case strips.
  const std::string readOnly =
      home.toolOk({"add-calendar", "--events", "--title", "Holidays", "--read-only"});
  // Each case is refused by the store rather than the bridge; mentions is text its description
  // must contain, empty for the two calendar cases.
  const struct {
    const char* name;
    std::string calendarId;
    Json rule;
    const char* mentions;
  } cases[] = {
      {"ReadOnlyCalendar", readOnly.substr(0, readOnly.size() - 1), nullptr, ""},
      {"ReminderList", home.calendarId("Reminders"), nullptr, ""},
      {"MonthOutOfRange", "", {{"frequency", "yearly"}, {"monthsOfYear", {13}}}, "13"},
      {"CountBeyond32Bits", "", {{"frequency", "daily"}, {"occurrence", 2147483648}}, "2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json payload{{"title", "Refused"},
                 {"startDate", "2025-06-02T07:00:00Z"},
                 {"endDate", "2025-06-02T08:00:00Z"}};
    // An empty calendarId or a null rule leaves that key out of the payload.
    if (!c.calendarId.empty()) payload["calendarIdentifier"] = c.calendarId;
    if (!c.rule.is_null()) payload["recurrenceRule"] = c.rule;
    // The export taken before is compared afterwards to show the refused create wrote nothing.
    const std::string before = home.exportAll();

    expectStoreErrorAnswer(home.agenda({"create", payload.dump()}), c.mentions, "fullAccess");

    EXPECT_EQ(home.exportAll(), before);
  }
}

// --- zones ---

TEST_F(AgendaRelayTest, RepeatingEventKeepsItsWallClockAcrossDaylightSaving) {
  // 09:00 UTC on 20 March is 10:00 in Berlin; once summer time starts on 30 March the same 10:00
  // is 08:00 UTC, hence the third start.
  change("create", {{"title", "Weekly"},
                    {"startDate", "2025-03-20T09:00:00Z"},
                    {"endDate", "2025-03-20T10:00:00Z"},
                    {"recurrenceRule", {{"frequency", "weekly"}, {"occurrence", 3}}}});

  const Json events = listEvents("2025-03-15", "2025-04-15");

  EXPECT_EQ(
      valuesOf(events, "startDate"),
      texts({"2025-03-20T09:00:00.000Z", "2025-03-27T09:00:00.000Z", "2025-04-03T08:00:00.000Z"}));
  EXPECT_EQ(valuesOf(events, "timeZone"),
            texts({"Europe/Berlin", "Europe/Berlin", "Europe/Berlin"}));
}

struct AllDayCase {
  const char* name;
  const char* zone;
  const char* start;
  const char* end;
};

class AllDayTest : public AgendaRelayTest, public ::testing::WithParamInterface<AllDayCase> {};

TEST_P(AllDayTest, ListsOnItsDayInTheSystemZone) {
  const AllDayCase& c = GetParam();
  // The zone is set before the import and the list, so the all-day event is placed on its day in
  // that zone.
  home.setTimeZone(c.zone);
  const std::string id = home.toolOk({"import", testDataPath("e2e_all_day.ics").string()});

  const Json events = listEvents("2025-06-01", "2025-06-30");

  // An all-day event lists from local midnight to 23:59:59: 10 June in Berlin, UTC+2, starts
  // 2025-06-09T22:00Z, and in New York, UTC-4, 2025-06-10T04:00Z. The expected record has no
  // timeZone key.
  const Json expected = Json::array({{{"id", id.substr(0, id.size() - 1)},
                                      {"title", "Holiday"},
                                      {"startDate", c.start},
                                      {"endDate", c.end},
                                      {"allDay", true},
                                      {"occurrenceDate", c.start},
                                      {"availability", "busy"}}});
  EXPECT_EQ(events, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, AllDayTest,
    ::testing::Values(AllDayCase{"Berlin", "Europe/Berlin", "2025-06-09T22:00:00.000Z",
                                 "2025-06-10T21:59:59.000Z"},
                      AllDayCase{"NewYork", "America/New_York", "2025-06-10T04:00:00.000Z",
                                 "2025-06-11T03:59:59.000Z"}),
    [](const auto& test) { return std::string(test.param.name); });

// --- the store file ---

TEST_F(AgendaRelayTest, StoreIsPrivate) {
  change("create", {{"title", "Private"},
                    {"startDate", "2025-06-02T07:00:00Z"},
                    {"endDate", "2025-06-02T08:00:00Z"}});
  EXPECT_EQ(home.toolOk({"path"}), home.storeFile().string() + "\n");

  // The store's folder must be owner-only, mode 0700, and each file present 0600.
  struct stat info {};
  ASSERT_EQ(::stat(home.storeFile().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = home.storeFile().string() + suffix;
    if (::stat(file.c_str(), &info) != 0) continue;  // WAL files come and go
    SCOPED_TRACE(file);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

TEST(AgendaRelayBrokenStoreTest, AnswersAnErrorAndLeavesTheFileAsItWas) {
  E2eHome home;
  // A fixed seed gives the same garbage bytes on every run, so a failure can be repeated.
  std::mt19937 random(20240501);
  std::string garbage(4096, '\0');
  // Each generated value is cut to a char, filling 4096 pseudo-random bytes.
  for (auto& byte : garbage) byte = static_cast<char>(random());
  std::filesystem::create_directories(home.storeFile().parent_path());
  // The folder is created owner-only first, the mode StoreIsPrivate expects of it.
  std::filesystem::permissions(home.storeFile().parent_path(), std::filesystem::perms::owner_all);
  {
    std::FILE* file = std::fopen(home.storeFile().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(garbage.data(), 1, garbage.size(), file);
    std::fclose(file);
  }

  // Both the default list and a create must fail with status 1 and an envelope of exactly three
  // keys.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {}, {"create", R"({"title":"x","startDate":"2025-06-02","endDate":"2025-06-02"})"}}) {
    SCOPED_TRACE(arguments.empty() ? "list" : arguments[0]);
    const Json answer = bridgeAnswer(home.agenda(arguments), 1);
    EXPECT_EQ(field(answer, "ok"), false);
    EXPECT_TRUE(field(answer, "error").is_string());
    EXPECT_TRUE(field(answer, "authorizationStatus").is_string());
    EXPECT_EQ(answer.size(), 3u) << answer.dump();
  }
  const auto tool = home.tool({"calendars"});
  EXPECT_EQ(tool.exitStatus, 1);
  EXPECT_NE(tool.err, "");
  // Neither the bridge nor the tool may rewrite or repair the broken file.
  EXPECT_EQ(readFileBytes(home.storeFile()), garbage);
}

// --- concurrency ---

TEST_F(AgendaRelayTest, ConcurrentCreatesBothSave) {
  auto createTitled = [this](const char* title) {
    return home.agenda({"create", Json{{"title", title},
                                       {"startDate", "2025-06-02T07:00:00Z"},
                                       {"endDate", "2025-06-02T08:00:00Z"}}
                                      .dump()});
  };
  // std::launch::async puts each call on its own thread, so the two bridge runs overlap and
  // contend for the store.
  auto first = std::async(std::launch::async, createTitled, "First");
  auto second = std::async(std::launch::async, createTitled, "Second");
  EXPECT_EQ(field(bridgeAnswer(first.get(), 0), "ok"), true);
  EXPECT_EQ(field(bridgeAnswer(second.get(), 0), "ok"), true);

  auto titles = valuesOf(listEvents("2025-06-01", "2025-06-30"), "title");
  // Completion order is not fixed, so titles are sorted before comparing.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, texts({"First", "Second"}));
}

}  // namespace
}  // namespace relay::testing
