/*
 * Parameterised and fixture-based GoogleTest cases for how the event store saves, lists, edits,
 * removes and refuses events, with a focus on recurring series. ExpansionTest and WindowTest save
 * one event and compare what listAll returns for a window. SeriesTest builds a five-occurrence
 * weekly series, which the edit, split, removal and refusal tests then change through saveEvent
 * and removeEvent with either Span. Many tests check durability by comparing a reopened store
 * against the live one. WindowExpansionTest bypasses the store and checks that EventSeries window
 * queries match a full expansion from the series start.
 */
#include <gtest/gtest.h>

#include "event_series.hpp"
#include "store_test_fixture.hpp"

namespace relay::testing {
namespace {

// Converts an instant to its wall-clock reading in the Berlin zone, so tests can compare local
// hours that do not move when the UTC offset changes.
LocalTime berlin(Instant instant) { return localOfInstant(instant, std::string("Europe/Berlin")); }

// Maps each listed event to its Berlin start for comparison with LocalTime lists; every event
// passed in must have a start date, because it is dereferenced unchecked.
std::vector<LocalTime> startsOf(const std::vector<Event>& events) {
  std::vector<LocalTime> out;
  for (const auto& event : events) out.push_back(berlin(*event.startDate));
  return out;
}

// Builds a LocalTime with zero seconds and the final field false; hour and minute default to zero,
// so at(2025, 3, 17) is midnight.
LocalTime at(int y, int mo, int d, int h = 0, int mi = 0) { return {y, mo, d, h, mi, 0, false}; }

// One recurrence case: the series start, a callback that fills an empty rule, a listing window and
// the Berlin start times expected in that window.
struct ExpansionCase {
  const char* name;
  Instant start;
  // Applied to a default-constructed RecurrenceRule, so any field the case leaves alone keeps its
  // default.
  std::function<void(RecurrenceRule&)> rule;
  Instant windowStart, windowEnd;
  std::vector<LocalTime> expected;
};

// StoreTest supplies the store and the helpers; the parameter supplies the case.
class ExpansionTest : public StoreTest, public ::testing::WithParamInterface<ExpansionCase> {};

TEST_P(ExpansionTest, ListsTheOccurrencesInTheWindow) {
  const auto& c = GetParam();
  // Each case uses a one-hour event, which the loop below checks stays one hour in every
  // occurrence.
  Event event = makeEvent(c.start, c.start + std::chrono::hours(1));
  event.timeZone = "Europe/Berlin";
  RecurrenceRule rule;
  c.rule(rule);
  event.recurrenceRules = {rule};
  // The saved copy must carry the same rules as the input, so a rule the store rewrote or dropped
  // fails here before the listing is checked.
  Event saved = store->saveEvent(event, Span::thisEvent);
  EXPECT_EQ(saved.recurrenceRules, event.recurrenceRules);
  // The window is half-open, so an occurrence starting exactly at windowEnd is left out, as the
  // first case shows with 17 March.
  auto listed = listAll(c.windowStart, c.windowEnd);
  EXPECT_EQ(startsOf(listed), c.expected);
  for (const auto& occurrence : listed) {
    // Every occurrence reports the series id rather than an id of its own.
    EXPECT_EQ(occurrence.id, saved.id);
    // Nothing here is detached, so each occurrence still starts at its original date.
    EXPECT_EQ(occurrence.occurrenceDate, occurrence.startDate);
    // The duration is taken on instants, so it must stay one hour even for occurrences on the far
    // side of a daylight-saving change.
    EXPECT_EQ(*occurrence.endDate - *occurrence.startDate, std::chrono::hours(1));
  }
}

// The last argument names each instance after its case so failures show the case name.
INSTANTIATE_TEST_SUITE_P(
    Rules, ExpansionTest,
    ::testing::Values(ExpansionCase{"WeeklyOnMondayAndWednesday",
                                    local(2025, 3, 3, 10),
                                    [](RecurrenceRule& r) {
                                      r.frequency = 1;
                                      // The case name and the expected dates tie these values to
                                      // two weekdays; the 17 March 10:00 occurrence is missing
                                      // because the window ends at midnight that day.
                                      r.daysOfTheWeek = {{{2, 0}, {4, 0}}};
                                    },
                                    local(2025, 3, 3),
                                    local(2025, 3, 17),
                                    {at(2025, 3, 3, 10), at(2025, 3, 5, 10), at(2025, 3, 10, 10),
                                     at(2025, 3, 12, 10)}},
                      ExpansionCase{
                          "MonthlyOnTheLastFridayThreeTimes",
                          local(2025, 1, 31, 10),
                          [](RecurrenceRule& r) {
                            r.frequency = 2;
                            r.daysOfTheWeek = {{{6, -1}}};
                            // A count of 3 with no end date: the year-long window would hold more
                            // last Fridays, but only 31 January, 28 February and 28 March are
                            // produced.
                            r.end = RecurrenceEnd{std::nullopt, 3};
                          },
                          local(2025, 1, 1),
                          local(2025, 12, 31),
                          {at(2025, 1, 31, 10), at(2025, 2, 28, 10), at(2025, 3, 28, 10)}},
                      ExpansionCase{"DailyUntilADate",
                                    local(2025, 6, 1, 8),
                                    [](RecurrenceRule& r) {
                                      r.frequency = 0;
                                      // Every second day from 1 June; the end date 5 June 08:00 is
                                      // itself an occurrence, so 1, 3 and 5 June are listed, and
                                      // the window opening on 1 May adds nothing earlier.
                                      r.interval = 2;
                                      r.end = RecurrenceEnd{local(2025, 6, 5, 8), 0};
                                    },
                                    local(2025, 5, 1),
                                    local(2025, 7, 1),
                                    {at(2025, 6, 1, 8), at(2025, 6, 3, 8), at(2025, 6, 5, 8)}},
                      ExpansionCase{"WeeklyStaysAtTenAcrossTheSpringChange",
                                    local(2025, 3, 17, 10),
                                    [](RecurrenceRule& r) { r.frequency = 1; },
                                    local(2025, 3, 20),
                                    local(2025, 4, 8),
                                    {at(2025, 3, 24, 10), at(2025, 3, 31, 10), at(2025, 4, 7, 10)}},
                      // DTSTART is the first instance and counts towards
                      // COUNT even when the rule would not produce it.
                      ExpansionCase{"MonthlySetPositionNotMatchingTheStart",
                                    local(2025, 1, 1, 9),
                                    [](RecurrenceRule& r) {
                                      r.frequency = 2;
                                      r.daysOfTheWeek = {{{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}};
                                      r.setPositions = {{-1}};
                                      r.firstDayOfTheWeek = 2;
                                      // A count of 2 means the start on 1 January plus a single
                                      // occurrence produced by the rule, 31 January.
                                      r.end = RecurrenceEnd{std::nullopt, 2};
                                    },
                                    local(2025, 1, 1),
                                    local(2026, 1, 1),
                                    {at(2025, 1, 1, 9), at(2025, 1, 31, 9)}},
                      ExpansionCase{"RuleEndingBeforeItsStartHasTheStartAlone",
                                    local(2025, 6, 2, 9),
                                    [](RecurrenceRule& r) {
                                      // Only the end is set; because it lies a month before the
                                      // start, the start is listed alone.
                                      r.end = RecurrenceEnd{local(2025, 5, 1, 9), 0};
                                    },
                                    local(2025, 5, 1),
                                    local(2025, 7, 1),
                                    {at(2025, 6, 2, 9)}}),
    [](const ::testing::TestParamInfo<ExpansionCase>& param) { return param.param.name; });

// One case of the overlap rule, with all times as minute offsets from 10:00 on 14 March 2025 so
// that edges can be placed exactly.
struct WindowCase {
  const char* name;
  int startMinute, endMinute;              // the event, minutes after 10:00
  int windowStartMinute, windowEndMinute;  // the window
  // Whether the single saved event should appear in the window.
  bool listed;
};

class WindowTest : public StoreTest, public ::testing::WithParamInterface<WindowCase> {};

// A non-empty event is listed when it starts before the window end and ends after the window
// start; a zero-length event is listed when it lies at or after the window start and before the
// window end.
TEST_P(WindowTest, FollowsTheHalfOpenWindowRule) {
  const auto& c = GetParam();
  const Instant ten = local(2025, 3, 14, 10);
  using std::chrono::minutes;
  // A fresh fixture per case, so the event saved here is the only one in the store.
  store->saveEvent(makeEvent(ten + minutes(c.startMinute), ten + minutes(c.endMinute)),
                   Span::thisEvent);
  auto listed = listAll(ten + minutes(c.windowStartMinute), ten + minutes(c.windowEndMinute));
  // Each case expects either exactly one listed event or none.
  EXPECT_EQ(listed.size(), c.listed ? 1u : 0u);
}

// Event 0 to 60 against a window of 60 to 120 touches only at 60 and is not listed; a zero-length
// event at 0 is listed for a window 0 to 60 but not for -60 to 0. Empty and reversed windows list
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowTest,
    ::testing::Values(WindowCase{"Inside", 0, 60, 30, 31, true},
                      WindowCase{"EndsAtTheWindowStart", 0, 60, 60, 120, false},
                      WindowCase{"StartsAtTheWindowEnd", 0, 60, -60, 0, false},
                      WindowCase{"ZeroLengthAtTheWindowStart", 0, 0, 0, 60, true},
                      WindowCase{"ZeroLengthAtTheWindowEnd", 0, 0, -60, 0, false},
                      WindowCase{"EmptyWindow", 0, 60, 30, 30, false},
                      WindowCase{"ReversedWindow", 0, 60, 50, 10, false}),
    [](const ::testing::TestParamInfo<WindowCase>& param) { return param.param.name; });

// Every test here starts with one stored weekly series: 3, 10, 17, 24 and 31 March 2025, each
// 10:00 to 11:00 Berlin.
class SeriesTest : public StoreTest {
 protected:
  // Weekly on Mondays at 10:00 Berlin from 3 March 2025, five times.
  void SetUp() override {
    // The base SetUp must run first, because it creates the store used on the next lines.
    StoreTest::SetUp();
    Event event = makeEvent(local(2025, 3, 3, 10), local(2025, 3, 3, 11), "Standup");
    event.recurrenceRules = {weekly(5)};
    // Keeps the stored master as returned, so tests can compare against its id and rules.
    series = store->saveEvent(event, Span::thisEvent);
  }
  // The window from 1 March to 30 April covers all five occurrences, so the indexes below follow
  // the current listing order.
  std::vector<Event> march() { return listAll(local(2025, 3, 1), local(2025, 4, 30)); }
  // Uses at(), so an index past the current listing throws instead of reading out of range; after
  // a removal the indexes shift.
  Event occurrence(size_t index) { return march().at(index); }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    // A missing title becomes an empty string, so untitled events still take a slot in the
    // compared list.
    for (const auto& event : march()) out.push_back(event.title.value_or(""));
    return out;
  }
  // Everything a later process would list equals what this one lists.
  void expectDurable() {
    // reopen() gives a second view of the stored data; it must list exactly the same events for
    // the same window as the live store.
    EXPECT_EQ(reopen().events(local(2025, 3, 1), local(2025, 4, 30), {}), march());
  }

  // The master event as first saved; later tests read its id and recurrence rules.
  Event series;
};

// Only the first occurrence shares the series id; each later one has the series id plus a slash
// and its original start in UTC.
TEST_F(SeriesTest, OccurrencesCarryTheirOwnEventIdentifiers) {
  auto events = march();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].eventId, series.id);
  // 10 March 10:00 Berlin is UTC+1, so the suffix is 09:00Z.
  EXPECT_EQ(events[1].eventId, series.id + "/20250310T090000Z");
  // An occurrence identifier read back by eventWithIdentifier gives the same event as the listing.
  EXPECT_EQ(store->eventWithIdentifier(events[1].eventId), events[1]);
  EXPECT_EQ(store->eventWithIdentifier(series.id), events[0]);
  auto item = store->calendarItemWithIdentifier(series.id);
  // calendarItemWithIdentifier returns a variant; for the series id it must hold an Event equal to
  // the first occurrence.
  ASSERT_TRUE(item && std::holds_alternative<Event>(*item));
  EXPECT_EQ(std::get<Event>(*item), events[0]);
  // 11 March is not a Monday, so an id with that stamp names no occurrence and the lookup returns
  // nothing.
  EXPECT_FALSE(store->eventWithIdentifier(series.id + "/20250311T090000Z"));
  // Occurrence ids are accepted by eventWithIdentifier only; the calendar-item lookup rejects
  // them.
  EXPECT_FALSE(store->calendarItemWithIdentifier(events[1].eventId));
}

TEST_F(SeriesTest, DetachingChangesOneOccurrenceOnly) {
  // The 10 March occurrence, detached with a new title and moved to the next Tuesday afternoon.
  Event second = occurrence(1);
  second.title = "Moved standup";
  // Moved out of its own week into the next one's afternoon.
  second.startDate = local(2025, 3, 18, 15);
  second.endDate = local(2025, 3, 18, 16);
  Event saved = store->saveEvent(second, Span::thisEvent);
  // Detaching keeps the occurrence's id, and occurrenceDate still points at the original 10 March
  // slot.
  EXPECT_EQ(saved.eventId, second.eventId);
  EXPECT_EQ(saved.occurrenceDate, local(2025, 3, 10, 10));
  // The listing is ordered by start, so the moved event now comes after 17 March: 3, 17, 18
  // (moved), 24, 31.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Standup", "Standup", "Moved standup", "Standup",
                                                "Standup"}));
  // The original slot on 10 March is empty, not duplicated.
  EXPECT_TRUE(listAll(local(2025, 3, 10), local(2025, 3, 11)).empty());
  auto moved = listAll(local(2025, 3, 18), local(2025, 3, 19));
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].eventId, second.eventId);
  EXPECT_EQ(store->eventWithIdentifier(second.eventId), moved[0]);
  expectDurable();
}

TEST_F(SeriesTest, AnOverrideMovedIntoAnEarlierWindowIsListedThere) {
  // occurrence(4) is the 31 March occurrence; here it is moved back into 12 March.
  Event last = occurrence(4);  // 31 March
  last.startDate = local(2025, 3, 12, 8);
  last.endDate = local(2025, 3, 12, 9);
  store->saveEvent(last, Span::thisEvent);
  auto listed = listAll(local(2025, 3, 12), local(2025, 3, 13));
  ASSERT_EQ(listed.size(), 1u);
  // The id still encodes the original slot, and 31 March 10:00 Berlin is summer time, UTC+2, so
  // the stamp is 08:00Z, unlike the 09:00Z of 10 March.
  EXPECT_EQ(listed[0].eventId, series.id + "/20250331T080000Z");
  EXPECT_EQ(listed[0].occurrenceDate, local(2025, 3, 31, 10));
  // The 31 March slot is now empty; the override is found only in the window of its new date.
  EXPECT_TRUE(listAll(local(2025, 3, 31), local(2025, 4, 1)).empty());
}

TEST_F(SeriesTest, FutureSpanFromTheFirstOccurrenceChangesTheWholeSeries) {
  // Saving the first occurrence with futureEvents rewrites the master rather than splitting it.
  Event first = occurrence(0);
  first.title = "Daily";
  first.startDate = local(2025, 3, 3, 9);
  first.endDate = local(2025, 3, 3, 10);
  store->saveEvent(first, Span::futureEvents);
  auto events = march();
  // Still five occurrences, all carrying the new title and moved to 09:00 local.
  ASSERT_EQ(events.size(), 5u);
  for (const auto& event : events) {
    EXPECT_EQ(event.title, "Daily");
    EXPECT_EQ(berlin(*event.startDate).hour, 9);
  }
}

// Saving from the third occurrence with futureEvents splits the series at 17 March into a new
// series.
TEST_F(SeriesTest, FutureSpanFromALaterOccurrenceSplitsTheSeries) {
  Event third = occurrence(2);
  third.title = "Later standup";
  // The returned event is the new series' master, with its own id, and its eventId equals that id.
  Event saved = store->saveEvent(third, Span::futureEvents);
  EXPECT_NE(saved.id, series.id);
  EXPECT_EQ(saved.eventId, saved.id);
  ASSERT_EQ(saved.recurrenceRules.size(), 1u);
  // The new series takes over the remaining 3 of the 5 occurrences, and the head keeps 2, so the
  // total stays 5.
  EXPECT_EQ(saved.recurrenceRules[0].end->occurrenceCount, 3);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Standup", "Standup", "Later standup",
                                                "Later standup", "Later standup"}));
  auto head = store->eventWithIdentifier(series.id);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->recurrenceRules[0].end->occurrenceCount, 2);
  expectDurable();
}

// What an imported series carries beyond the seam's fields (alarms,
// categories, class, other properties) stays with every part of it, however
// it is edited.
TEST_F(StoreTest, SeriesEditsKeepWhatTheSeriesCarries) {
  // One weekly series with five occurrences that also carries categories, a class, a custom
  // property and an alarm.
  constexpr const char* kSeries =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\n"
      "UID:carry@example.com\r\nDTSTAMP:20250101T000000Z\r\n"
      "DTSTART;TZID=Europe/Berlin:20250303T100000\r\n"
      "DTEND;TZID=Europe/Berlin:20250303T110000\r\nRRULE:FREQ=WEEKLY;COUNT=5\r\n"
      "SUMMARY:Standup\r\nCATEGORIES:Work\r\nCLASS:PRIVATE\r\nX-FOO:bar\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\nTRIGGER:-PT15M\r\n"
      "END:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  // One edit to run against a freshly imported copy of the series.
  struct Case {
    const char* name;
    size_t occurrence;
    Span span;
    // 2 after detaching one (master plus override), 1 after editing the whole series, 2 after a
    // split (head plus new series).
    size_t events;  // VEVENTs in the export afterwards
  };
  for (const Case c :
       {Case{"detach one", 2, Span::thisEvent, 2}, Case{"whole series", 0, Span::futureEvents, 1},
        Case{"split", 2, Span::futureEvents, 2}}) {
    // Labels failures with the case name, since all three run in one test body.
    SCOPED_TRACE(c.name);
    // Tears down and rebuilds the fixture so each case starts from an empty store with only the
    // import below.
    TearDown();
    SetUp();
    store->importICalendar(kSeries, std::nullopt);
    // Picks the occurrence by position in the 1 March to 30 April listing; 0 is the first Monday
    // and 2 is 17 March.
    Event event = listAll(local(2025, 3, 1), local(2025, 4, 30)).at(c.occurrence);
    event.title = "Changed";
    store->saveEvent(event, c.span);
    const std::string exported = store->exportICalendar(std::nullopt);
    // Counts every match, including overlapping ones, because each search resumes one character
    // past the last hit.
    auto count = [&](const std::string& needle) {
      size_t n = 0;
      for (auto at = exported.find(needle); at != std::string::npos;
           at = exported.find(needle, at + 1))
        ++n;
      return n;
    };
    ASSERT_EQ(count("BEGIN:VEVENT"), c.events) << exported;
    // Each carried property must appear once per exported VEVENT, so each part of the series keeps
    // its own copy.
    for (const char* kept : {"CATEGORIES:Work", "CLASS:PRIVATE", "X-FOO:bar", "BEGIN:VALARM"})
      EXPECT_EQ(count(kept), c.events) << kept << " in\n" << exported;
  }
}

// However densely the stored rules repeat, a listing stays bounded: a window
// holding more than one answer can carry is refused as a whole, saying so,
// rather than cut short or grown without end.
TEST_F(StoreTest, AWindowHoldingTooManyOccurrencesIsRefusedPlainly) {
  // Three series, each repeating every second from 1 January 2025 with a one-second length.
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n";
  for (int n = 0; n < 3; ++n) {
    text += "BEGIN:VEVENT\r\nUID:every-second-" + std::to_string(n) +
            "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:20250101T000000Z\r\n"
            "DTEND:20250101T000001Z\r\nRRULE:FREQ=SECONDLY\r\nSUMMARY:Tick\r\nEND:VEVENT\r\n";
  }
  store->importICalendar(text + "END:VCALENDAR\r\n", std::nullopt);
  // A twelve-hour window is accepted and yields every tick: 3 series × 12 hours × 3600 seconds =
  // 129,600 occurrences.
  EXPECT_EQ(listAll(utc(2026, 5, 1), utc(2026, 5, 1, 12)).size(), 3u * 12 * 3600);
  try {
    // A whole month of the same series must raise a StoreError instead of returning anything.
    listAll(utc(2026, 5, 1), utc(2026, 6, 1));
    ADD_FAILURE() << "a month of three every-second series was listed";
  } catch (const StoreError& error) {
    // The message must point the caller to a shorter window.
    EXPECT_NE(std::string(error.what()).find("shorter window"), std::string::npos) << error.what();
  }
}

// Clearing the rules on the fourth occurrence with thisEvent still ends the series there: the head
// keeps 3 occurrences, and the edited occurrence stays as the fourth listed event.
TEST_F(SeriesTest, ChangedRulesApplyFromTheOccurrenceOnwardEvenWithSpanZero) {
  Event fourth = occurrence(3);
  fourth.recurrenceRules = {};
  store->saveEvent(fourth, Span::thisEvent);
  EXPECT_EQ(march().size(), 4u);
  EXPECT_EQ(store->eventWithIdentifier(series.id)->recurrenceRules[0].end->occurrenceCount, 3);
}

TEST_F(SeriesTest, RemovalsWithBothSpans) {
  // Removing 10 March alone leaves 3, 17, 24 and 31 March, so index 2 below is 24 March.
  store->removeEvent(occurrence(1), Span::thisEvent);
  EXPECT_EQ(march().size(), 4u);
  store->removeEvent(occurrence(2), Span::futureEvents);  // the 24 March one onward
  auto left = march();
  // Only 3 and 17 March remain after the futureEvents removal.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(berlin(*left[1].startDate), at(2025, 3, 17, 10));
  expectDurable();
  store->removeEvent(left[1], Span::thisEvent);
  // Removing the last two remaining occurrences one by one.
  store->removeEvent(left[0], Span::thisEvent);
  // A series left without any occurrence is deleted.
  EXPECT_FALSE(store->calendarItemWithIdentifier(series.id));
}

TEST_F(SeriesTest, RemovingFromTheFirstOccurrenceDeletesEverything) {
  // A futureEvents removal from the first occurrence removes the series itself, with nothing left
  // to list.
  store->removeEvent(occurrence(0), Span::futureEvents);
  EXPECT_TRUE(march().empty());
  EXPECT_FALSE(store->calendarItemWithIdentifier(series.id));
}

// A detached occurrence and an excluded one must survive a move of the whole series.
TEST_F(SeriesTest, ExcludedAndDetachedOccurrencesSurviveASeriesMove) {
  Event second = occurrence(1);
  second.title = "Special";
  store->saveEvent(second, Span::thisEvent);
  // After the detach the listing still has five entries, so index 2 is 17 March, which is removed
  // here.
  store->removeEvent(occurrence(2), Span::thisEvent);
  Event first = occurrence(0);
  // Moves the first occurrence two hours later with futureEvents, which shifts the whole series.
  first.startDate = *first.startDate + std::chrono::hours(2);
  first.endDate = *first.endDate + std::chrono::hours(2);
  store->saveEvent(first, Span::futureEvents);
  auto events = march();
  // Four left: 3 March, the detached 10 March, and 24 and 31 March; 17 March stays excluded.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1].title, "Special");
  // The moved series now starts at 12:00, as the 24 March occurrence shows.
  EXPECT_EQ(berlin(*events[2].startDate), at(2025, 3, 24, 12));
}

// One invalid change to an occurrence and a fragment of the error message it must produce.
struct RefusalCase {
  const char* name;
  // Gets the event to change, the fixture, the id of a read-only calendar and the id of a second
  // writable calendar.
  std::function<void(Event&, StoreTest&, const std::string& readOnly,
                     const std::string& otherCalendar)>
      change;
  const char* description;
};

// Runs on top of SeriesTest, so the weekly series exists and occurrence(1) is its 10 March
// occurrence.
class RefusalTest : public SeriesTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusesAndSavesNothing) {
  const auto& c = GetParam();
  NewCalendar holidays;
  holidays.title = "Holidays";
  holidays.readOnly = true;
  // Both calendars are created before the snapshot below, so they are part of what must stay
  // unchanged.
  std::string readOnly = store->addCalendar(holidays);
  NewCalendar work;
  work.title = "Work";
  std::string other = store->addCalendar(work);
  // Snapshot of the whole store as iCalendar text, taken before the refused save.
  const auto before = store->exportICalendar(std::nullopt);
  Event event = occurrence(1);
  // The change is applied to a copy of the second occurrence, which starts with one recurrence
  // rule.
  c.change(event, *this, readOnly, other);
  try {
    store->saveEvent(event, Span::thisEvent);
    ADD_FAILURE() << "saved";
  } catch (const StoreError& error) {
    // Matches a fragment only, so the cases need not spell out the whole message, except where
    // they do.
    EXPECT_NE(std::string(error.what()).find(c.description), std::string::npos) << error.what();
  }
  // A reopened store must export exactly what it did before, so a refused save must persist
  // nothing.
  EXPECT_EQ(reopen().exportICalendar(std::nullopt), before);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(
        RefusalCase{"NoCalendar", [](Event& e, auto&, auto&, auto&) { e.calendarId.reset(); },
                    "has no calendar"},
        RefusalCase{"ReadOnlyCalendar",
                    [](Event& e, auto&, const std::string& readOnly, auto&) {
                      // Replaces the occurrence with a fresh event, so the refusal comes from the
                      // calendar rather than from editing an occurrence.
                      e = Event{};
                      e.calendarId = readOnly;
                      e.startDate = local(2025, 1, 1);
                      e.endDate = local(2025, 1, 2);
                    },
                    "\"Holidays\" does not allow modifications"},
        RefusalCase{"UnknownCalendar",
                    [](Event& e, auto&, auto&, auto&) {
                      // Clearing both ids makes this a new event instead of an edit of the
                      // occurrence.
                      e.id.clear();
                      e.eventId.clear();
                      e.calendarId = std::string("NOT-A-CALENDAR");
                    },
                    "calendar does not exist"},
        RefusalCase{"MissingStart", [](Event& e, auto&, auto&, auto&) { e.startDate.reset(); },
                    "no start date"},
        RefusalCase{"MissingEnd", [](Event& e, auto&, auto&, auto&) { e.endDate.reset(); },
                    "no end date"},
        RefusalCase{"EndBeforeStart",
                    [](Event& e, auto&, auto&, auto&) {
                      // One minute before the start is enough to be refused.
                      e.endDate = *e.startDate - std::chrono::minutes(1);
                    },
                    "end date is before its start date"},
        RefusalCase{
            "MonthThirteen",
            [](Event& e, auto&, auto&, auto&) { e.recurrenceRules[0].monthsOfTheYear = {{13}}; },
            "The recurrence rule's month 13 is out of range (1 to 12)."},
        RefusalCase{
            "MonthDayZero",
            [](Event& e, auto&, auto&, auto&) { e.recurrenceRules[0].daysOfTheMonth = {{0}}; },
            "day of the month 0 is out of range"},
        RefusalCase{
            "MonthDayForty",
            [](Event& e, auto&, auto&, auto&) { e.recurrenceRules[0].daysOfTheMonth = {{40}}; },
            "day of the month 40 is out of range"},
        RefusalCase{
            "WeekSixty",
            [](Event& e, auto&, auto&, auto&) { e.recurrenceRules[0].weeksOfTheYear = {{60}}; },
            "week number 60 is out of range"},
        RefusalCase{"StartInTheYear10000",
                    [](Event& e, auto&, auto&, auto&) {
                      // Times are built in UTC because the year lies past 9999.
                      e.startDate = utc(10000, 1, 1, 10);
                      e.endDate = utc(10000, 1, 1, 11);
                    },
                    "start date is outside the years 1 to 9999"},
        RefusalCase{"CountBeyond32Bits",
                    [](Event& e, auto&, auto&, auto&) {
                      // 2147483648 is 2^31, one past the largest signed 32-bit value.
                      e.recurrenceRules[0].end = RecurrenceEnd{std::nullopt, 2147483648};
                    },
                    "occurrence count 2147483648 is out of range"},
        RefusalCase{"RepeatingAfterTheLastRepeatingYear",
                    [](Event& e, auto&, auto&, auto&) {
                      // A new event that still carries the copied weekly rule, now starting in the
                      // year 2600.
                      e.id.clear();
                      e.eventId.clear();
                      e.startDate = utc(2600, 1, 1, 10);
                      e.endDate = utc(2600, 1, 1, 11);
                    },
                    "can start no later than the year 2582"},
        RefusalCase{"OccurrenceToAnotherCalendar",
                    [](Event& e, auto&, auto&, const std::string& other) { e.calendarId = other; },
                    "cannot be moved to another calendar"}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

// Saving an event into the default reminder list must fail with this exact message and store
// nothing.
TEST_F(StoreTest, AnEventIntoAReminderListIsRefused) {
  Event event = makeEvent(local(2025, 1, 1, 9), local(2025, 1, 1, 10));
  event.calendarId = store->defaultCalendar(EntityType::reminder)->id;
  try {
    store->saveEvent(event, Span::thisEvent);
    ADD_FAILURE();
  } catch (const StoreError& error) {
    EXPECT_EQ(std::string(error.what()),
              "The calendar \"Reminders\" is a reminder list, not an event calendar.");
  }
  // The listing window spans the event's date, so an empty result shows nothing was saved.
  EXPECT_TRUE(listAll(local(2024, 1, 1), local(2026, 1, 1)).empty());
}

// One set of field changes applied before saving and the checks made on what comes back.
struct RoundTripCase {
  const char* name;
  std::function<void(Event&)> change;
  std::function<void(const Event&)> check;
};

class EventRoundTripTest : public StoreTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Every case starts from 14 March 2025 10:00 to 11:30.
TEST_P(EventRoundTripTest, ReadsBackWhatWasSaved) {
  Event event = makeEvent(local(2025, 3, 14, 10), local(2025, 3, 14, 11, 30));
  GetParam().change(event);
  Event saved = store->saveEvent(event, Span::thisEvent);
  // The check runs on the returned event, which can differ from the input after normalisation, as
  // the all-day cases show.
  GetParam().check(saved);
  // The copy read by a reopened store must equal the one saveEvent returned.
  EXPECT_EQ(reopen().eventWithIdentifier(saved.eventId), saved);
  // One second past the end makes the window non-empty even for a normalised end, so the saved
  // event must be its only entry.
  EXPECT_EQ(listAll(*saved.startDate, *saved.endDate + std::chrono::seconds(1)),
            std::vector<Event>{saved});
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventRoundTripTest,
    ::testing::Values(
        RoundTripCase{"AllTheTexts",
                      [](Event& e) {
                        e.location = "Room 4";
                        // Quotes, a semicolon, a comma and a newline are all kept as written.
                        e.notes = "Bring \"slides\";\nand coffee, too";
                        e.url = "https://example.com/a?b=c";
                        e.availability = 2;
                      },
                      [](const Event& e) {
                        EXPECT_EQ(e.location, "Room 4");
                        EXPECT_EQ(e.notes, "Bring \"slides\";\nand coffee, too");
                        EXPECT_EQ(e.url, "https://example.com/a?b=c");
                        EXPECT_EQ(e.availability, 2);
                        // With no zone set by the case, the event keeps the Berlin zone it was
                        // made with.
                        EXPECT_EQ(e.timeZone, "Europe/Berlin");
                        EXPECT_EQ(e.startDate, local(2025, 3, 14, 10));
                      }},
        RoundTripCase{"TextsKeepTheirBlanks",
                      [](Event& e) {
                        // Leading and trailing blanks, tabs and newlines are all kept as written.
                        e.title = "  Padded  ";
                        e.location = " Room 1 ";
                        e.notes = "\tNotes\n";
                      },
                      [](const Event& e) {
                        EXPECT_EQ(e.title, "  Padded  ");
                        EXPECT_EQ(e.location, " Room 1 ");
                        EXPECT_EQ(e.notes, "\tNotes\n");
                      }},
        RoundTripCase{"AfterTheYear3000",
                      [](Event& e) {
                        // The end lies 23 years after the start; both are kept exactly.
                        e.startDate = local(3001, 1, 1, 10);
                        e.endDate = local(3024, 1, 1, 11);
                      },
                      [](const Event& e) {
                        EXPECT_EQ(e.startDate, local(3001, 1, 1, 10));
                        EXPECT_EQ(e.endDate, local(3024, 1, 1, 11));
                      }},
        RoundTripCase{"AllDayOverTwoDays",
                      [](Event& e) {
                        e.allDay = true;
                        // The times of day are dropped: the start becomes midnight of its day and
                        // the end the last second of its day.
                        e.startDate = local(2025, 3, 14, 13);
                        e.endDate = local(2025, 3, 15, 8);
                      },
                      [](const Event& e) {
                        EXPECT_TRUE(e.allDay);
                        // An all-day event comes back with no time zone.
                        EXPECT_FALSE(e.timeZone);
                        EXPECT_EQ(e.startDate, local(2025, 3, 14));
                        EXPECT_EQ(e.endDate, local(2025, 3, 15, 23, 59, 59));
                      }},
        RoundTripCase{"AllDayEndingAtMidnight",
                      [](Event& e) {
                        e.allDay = true;
                        e.startDate = local(2025, 3, 14);
                        // An end at midnight counts as the end of the day before, so 15 March
                        // 00:00 comes back as 14 March 23:59:59.
                        e.endDate = local(2025, 3, 15);
                      },
                      [](const Event& e) { EXPECT_EQ(e.endDate, local(2025, 3, 14, 23, 59, 59)); }},
        RoundTripCase{"Floating", [](Event& e) { e.timeZone.reset(); },
                      [](const Event& e) {
                        // With the zone removed the start still reads back as the same instant.
                        EXPECT_FALSE(e.timeZone);
                        EXPECT_EQ(e.startDate, local(2025, 3, 14, 10));
                      }},
        RoundTripCase{"AnotherZone", [](Event& e) { e.timeZone = "America/New_York"; },
                      [](const Event& e) {
                        // Another zone is kept by name, and the start reads back as the same
                        // instant.
                        EXPECT_EQ(e.timeZone, "America/New_York");
                        EXPECT_EQ(e.startDate, local(2025, 3, 14, 10));
                      }},
        RoundTripCase{
            "EveryRulePart",
            [](Event& e) {
              RecurrenceRule r;
              // Sets every rule field at once; the check reads back only some of them, while the
              // reopened-store comparison checks the rest.
              r.frequency = 3;
              r.interval = 2;
              r.end = RecurrenceEnd{utc(2031, 1, 1), 0};
              r.firstDayOfTheWeek = 1;
              r.daysOfTheWeek = {{{2, 1}, {6, -1}}};
              r.daysOfTheMonth = {{1, -1}};
              r.monthsOfTheYear = {{3, 12}};
              r.weeksOfTheYear = {{11, -2}};
              r.daysOfTheYear = {{73, -300}};
              r.setPositions = {{1}};
              e.recurrenceRules = {r};
            },
            [](const Event& e) {
              ASSERT_EQ(e.recurrenceRules.size(), 1u);
              EXPECT_EQ(e.recurrenceRules[0].firstDayOfTheWeek, 1);
              EXPECT_EQ(e.recurrenceRules[0].interval, 2);
              EXPECT_EQ(e.recurrenceRules[0].end->endDate, utc(2031, 1, 1));
              // Negative week numbers are kept with their sign.
              EXPECT_EQ(e.recurrenceRules[0].weeksOfTheYear, (std::vector<int64_t>{11, -2}));
            }},
        RoundTripCase{"NoWeekStartAndMondayKeptApart",
                      [](Event& e) {
                        // Two rules differing only in firstDayOfTheWeek, left unset in the first
                        // and set to 2 in the second.
                        RecurrenceRule none;
                        none.frequency = 1;
                        RecurrenceRule monday = none;
                        monday.firstDayOfTheWeek = 2;
                        e.recurrenceRules = {none, monday};
                      },
                      [](const Event& e) {
                        ASSERT_EQ(e.recurrenceRules.size(), 2u);
                        // An unset value must not be read back as 2, and the two rules must keep
                        // their order.
                        EXPECT_EQ(e.recurrenceRules[0].firstDayOfTheWeek, 0);
                        EXPECT_EQ(e.recurrenceRules[1].firstDayOfTheWeek, 2);
                      }}),
    [](const ::testing::TestParamInfo<RoundTripCase>& param) { return param.param.name; });

// In a calendar that does not support availability, a saved availability reads back as -1,
// whatever the input was.
TEST_F(StoreTest, CalendarsWithoutAvailabilityReadNotSupported) {
  NewCalendar plain;
  plain.title = "Plain";
  plain.supportsAvailability = false;
  Event event = makeEvent(local(2025, 3, 14, 10), local(2025, 3, 14, 11));
  event.calendarId = store->addCalendar(plain);
  event.availability = 1;
  EXPECT_EQ(store->saveEvent(event, Span::thisEvent).availability, -1);
}

// Window queries restart libical's iterator near the window; every window must
// still show exactly what expanding the whole series from DTSTART shows.
struct SeriesCase {
  // A series written as iCalendar fragments, expanded by EventSeries outside the store.
  const char* name;
  // Starts with ';' or ':' because it is appended directly after the property name.
  const char* start;  // DTSTART with its parameters, e.g. ";TZID=Europe/Berlin:20200106T093000"
  const char* end;    // DTEND likewise
  // The RRULE value without the property name.
  const char* rule;
  // Each entry is one whole property line added to the master VEVENT.
  std::vector<const char*> extra = {};  // more master properties (EXDATE)
  // Each: the RECURRENCE-ID, DTSTART and DTEND lines of one override.
  std::vector<const char*> overrides = {};
};

// Builds the calendar text: one master VEVENT with UID "series", then one VEVENT per override with
// the same UID, all lines ended by CRLF.
std::string seriesTextOf(const SeriesCase& c) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:series\r\n";
  // For the "Daily" case this gives "DTSTART;TZID=Europe/Berlin:20200101T090000".
  text += std::string("DTSTART") + c.start + "\r\nDTEND" + c.end + "\r\nRRULE:" + c.rule + "\r\n";
  for (const char* line : c.extra) text += std::string(line) + "\r\n";
  text += "END:VEVENT\r\n";
  for (const char* lines : c.overrides)
    text += std::string("BEGIN:VEVENT\r\nUID:series\r\n") + lines + "\r\nEND:VEVENT\r\n";
  return text + "END:VCALENDAR\r\n";
}

// Every occurrence from DTSTART up to the four-year horizon, kept when in
// the window: what a window query answered before it restarted the iterator.
std::vector<Occurrence> expandedFromTheStart(const EventSeries& series, Instant start,
                                             Instant end) {
  // The reference answer for a window, found by walking the series in order.
  std::vector<Occurrence> out;
  // The horizon is 4 × 365 + 1 days after the window start; the callback returns true each time so
  // the walk goes on to the horizon.
  series.forEachOccurrence(start + std::chrono::days(4 * 365 + 1), [&](const Occurrence& o) {
    const Timing& t = o.timing;
    // The same half-open rule as WindowTest: zero-length occurrences need start ≤ t < end; others
    // need to overlap the window.
    if (t.start == t.end ? start <= t.start && t.start < end : t.start < end && t.end > start)
      out.push_back(o);
    return true;
  });
  // Sorts by start because overrides can be moved out of order; stable_sort keeps the walk's order
  // for equal starts.
  std::stable_sort(out.begin(), out.end(), [](const Occurrence& a, const Occurrence& b) {
    return a.timing.start < b.timing.start;
  });
  return out;
}

// Lets GoogleTest print a case by its name.
void PrintTo(const SeriesCase& c, std::ostream* out) { *out << c.name; }

// Plain TestWithParam: this suite needs no store, only the parsed series.
class WindowExpansionTest : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(WindowExpansionTest, MatchesTheExpansionFromTheSeriesStart) {
  const auto& c = GetParam();
  EventSeries series = EventSeries::fromText(seriesTextOf(c));
  struct Window {
    Instant start, end;
  };
  // Ten windows spread from 2020 to 2036, including a year-end week, a leap-day week, a whole year
  // and a half-hour window.
  const std::vector<Window> windows{
      {local(2020, 1, 1), local(2020, 2, 1)},           {local(2020, 12, 28), local(2021, 1, 4)},
      {local(2023, 3, 20), local(2023, 4, 20)},         {local(2024, 2, 27), local(2024, 3, 2)},
      {local(2025, 10, 20), local(2025, 11, 3)},        {local(2026, 7, 1), local(2026, 8, 1)},
      {local(2027, 1, 1), local(2028, 1, 1)},           {local(2029, 6, 14), local(2029, 6, 16)},
      {local(2031, 3, 1, 9), local(2031, 3, 1, 9, 30)}, {local(2036, 1, 1), local(2036, 12, 31)},
  };
  for (const auto& window : windows) {
    SCOPED_TRACE(utcStamp(window.start));
    // Each window is compared against the full walk, so any occurrence added or lost by the window
    // query shows up here.
    auto expected = expandedFromTheStart(series, window.start, window.end);
    auto actual = series.occurrencesIn(window.start, window.end);
    // Aborts on a size mismatch so the indexed loop below never reads past either list.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
      // Adds the expected occurrence's original instant to the trace of any failing field.
      SCOPED_TRACE(utcStamp(expected[i].originalInstant));
      EXPECT_EQ(actual[i].original, expected[i].original);
      EXPECT_EQ(actual[i].originalInstant, expected[i].originalInstant);
      EXPECT_EQ(actual[i].timing.start, expected[i].timing.start);
      EXPECT_EQ(actual[i].timing.end, expected[i].timing.end);
      EXPECT_EQ(actual[i].override, expected[i].override);
      EXPECT_EQ(actual[i].first, expected[i].first);
    }
    for (const auto& occurrence : expected) {
      // Every occurrence in the window must also be found by its original instant, at the same
      // start.
      auto found = series.occurrenceAt(occurrence.originalInstant);
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->timing.start, occurrence.timing.start);
    }
  }
}

// The cases vary frequency, interval, weekday sets, week starts, all-day and floating times, UNTIL
// and COUNT ends, exclusions and overrides.
INSTANTIATE_TEST_SUITE_P(
    Rules, WindowExpansionTest,
    ::testing::Values(
        SeriesCase{"Daily", ";TZID=Europe/Berlin:20200101T090000",
                   ";TZID=Europe/Berlin:20200101T100000", "FREQ=DAILY"},
        SeriesCase{"DailyEveryThirdDayAtTheSpringGap", ";TZID=Europe/Berlin:20200102T023000",
                   ";TZID=Europe/Berlin:20200102T033000", "FREQ=DAILY;INTERVAL=3"},
        SeriesCase{"WeeklyOnThreeDays", ";TZID=Europe/Berlin:20200106T093000",
                   ";TZID=Europe/Berlin:20200106T100000", "FREQ=WEEKLY;BYDAY=MO,WE,FR"},
        SeriesCase{"EveryOtherWeekFromAThursday", ";TZID=Europe/Berlin:20200102T180000",
                   ";TZID=Europe/Berlin:20200102T190000",
                   "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;WKST=MO"},
        SeriesCase{"EveryThirdWeekSundayStart", ";TZID=Europe/Berlin:20200105T230000",
                   ";TZID=Europe/Berlin:20200106T010000",
                   "FREQ=WEEKLY;INTERVAL=3;BYDAY=SU,SA;WKST=SU"},
        SeriesCase{"MonthlyOnTheLastFriday", ";TZID=Europe/Berlin:20200131T100000",
                   ";TZID=Europe/Berlin:20200131T110000", "FREQ=MONTHLY;BYDAY=-1FR"},
        SeriesCase{"MonthlyOnTheThirtyFirst", ";TZID=Europe/Berlin:20200131T080000",
                   ";TZID=Europe/Berlin:20200131T083000", "FREQ=MONTHLY"},
        SeriesCase{"EveryFifthMonthOnTheLastWorkday", ":20200115T120000Z", ":20200115T130000Z",
                   "FREQ=MONTHLY;INTERVAL=5;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"},
        SeriesCase{"YearlyOnALeapDay", ";TZID=Europe/Berlin:20200229T070000",
                   ";TZID=Europe/Berlin:20200229T080000", "FREQ=YEARLY"},
        SeriesCase{"EveryOtherYearOnTheLastSundayOfMarch", ";TZID=Europe/Berlin:20200329T020000",
                   ";TZID=Europe/Berlin:20200329T040000",
                   "FREQ=YEARLY;INTERVAL=2;BYMONTH=3;BYDAY=-1SU"},
        SeriesCase{"AllDayYearly", ";VALUE=DATE:20200615", ";VALUE=DATE:20200617", "FREQ=YEARLY"},
        SeriesCase{"AllDayWeeklyLongerThanAWeek", ";VALUE=DATE:20200103", ";VALUE=DATE:20200113",
                   "FREQ=WEEKLY;BYDAY=FR"},
        SeriesCase{"FloatingDailyZeroLength", ":20200101T000000", ":20200101T000000", "FREQ=DAILY"},
        SeriesCase{"WeeklyUntil", ";TZID=Europe/Berlin:20200106T093000",
                   ";TZID=Europe/Berlin:20200106T100000",
                   "FREQ=WEEKLY;BYDAY=MO;UNTIL=20270104T083000Z"},
        SeriesCase{"WeeklyUntilLongAgo", ";TZID=Europe/Berlin:20200106T093000",
                   ";TZID=Europe/Berlin:20200106T100000", "FREQ=WEEKLY;UNTIL=20200301T000000Z"},
        SeriesCase{"DailyCount", ";TZID=Europe/Berlin:20200101T090000",
                   ";TZID=Europe/Berlin:20200101T100000", "FREQ=DAILY;INTERVAL=2;COUNT=1500"},
        SeriesCase{"MonthlyCount", ";TZID=Europe/Berlin:20200131T100000",
                   ";TZID=Europe/Berlin:20200131T110000", "FREQ=MONTHLY;BYDAY=-1FR;COUNT=100"},
        SeriesCase{"DailyWithExclusions",
                   ";TZID=Europe/Berlin:20200101T090000",
                   ";TZID=Europe/Berlin:20200101T100000",
                   "FREQ=DAILY",
                   {"EXDATE;TZID=Europe/Berlin:20260710T090000,20270101T090000",
                    "EXDATE;TZID=Europe/Berlin:20230326T090000"}},
        SeriesCase{"WeeklyWithOverridesMovedAcrossWindows",
                   ";TZID=Europe/Berlin:20200106T093000",
                   ";TZID=Europe/Berlin:20200106T100000",
                   "FREQ=WEEKLY;BYDAY=MO",
                   {},
                   {// moved years later, into the 2031 window
                    "RECURRENCE-ID;TZID=Europe/Berlin:20200113T093000\r\n"
                    "DTSTART;TZID=Europe/Berlin:20310301T090000\r\n"
                    "DTEND;TZID=Europe/Berlin:20310301T091500",
                    // moved from a later week back into the July 2026 window
                    "RECURRENCE-ID;TZID=Europe/Berlin:20260831T093000\r\n"
                    "DTSTART;TZID=Europe/Berlin:20260715T120000\r\n"
                    "DTEND;TZID=Europe/Berlin:20260715T130000",
                    // moved out of the July 2026 window
                    "RECURRENCE-ID;TZID=Europe/Berlin:20260706T093000\r\n"
                    "DTSTART;TZID=Europe/Berlin:20260901T093000\r\n"
                    "DTEND;TZID=Europe/Berlin:20260901T100000"}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace relay::testing
