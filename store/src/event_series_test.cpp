/*
 * Checks EventSeries expansion against expectations built independently of its restart logic. One
 * suite compares occurrencesIn with a filtered forEachOccurrence walk from DTSTART. Others check
 * exact UTC listings of full RFC 5545 recurrence sets, the refusal past libical's last repeating
 * year, the RFC's own New York examples, and day-long windows of fine rules begun years earlier.
 * Series come from seriesOf (Berlin wall clock) or from raw component text, and each parameterized
 * case is named by its name field.
 */
#include "event_series.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "store_test_fixture.hpp"

namespace relay::testing {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// Builds one VEVENT whose DTSTART and DTEND are both Berlin wall-clock times, DTEND lengthMinutes
// later. The minutes are added to the parsed start and then passed through normalizedLocal before
// formatting, so 20250101T001700 with 10 minutes gives an end of 20250101T002700.
EventSeries seriesOf(const std::string& start, const std::string& rule, int lengthMinutes = 10) {
  const std::string end = [&] {
    LocalTime local = *localFromText(start);
    local.minute += lengthMinutes;
    return localText(normalizedLocal(local));
  }();
  return EventSeries::fromText(
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:rule@example.com\r\n"
      "DTSTART;TZID=Europe/Berlin:" +
      start + "\r\nDTEND;TZID=Europe/Berlin:" + end + "\r\nRRULE:" + rule +
      "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
}

// Reduces occurrences to their original instants, so comparisons check which occurrences are
// listed and in what order, not their timings.
std::vector<Instant> originals(const std::vector<Occurrence>& occurrences) {
  std::vector<Instant> out;
  for (const auto& occurrence : occurrences) out.push_back(occurrence.originalInstant);
  return out;
}

// One restart case: a rule started well before the window, so occurrencesIn cannot simply expand
// from DTSTART and must give the same answer anyway.
struct RestartCase {
  const char* name;
  const char* start;  // DTSTART, Berlin wall clock
  const char* rule;
  Instant windowStart, windowEnd;
};

class RestartTest : public ::testing::TestWithParam<RestartCase> {};

// Expansion near the window restarts libical's iterator at a later period
// (and counts COUNT from there): it must list exactly what expanding every
// repetition from DTSTART lists.
TEST_P(RestartTest, ListsWhatExpansionFromTheStartLists) {
  const auto& c = GetParam();
  EventSeries series = seriesOf(c.start, c.rule);
  std::vector<Occurrence> expected;
  // The reference walk steps through every repetition from DTSTART up to windowEnd. It keeps those
  // overlapping the window, so 09:00–09:10 is kept for a window starting at 09:05.
  series.forEachOccurrence(c.windowEnd, [&](const Occurrence& occurrence) {
    const Timing& t = occurrence.timing;
    if (t.start < c.windowEnd && t.end > c.windowStart) expected.push_back(occurrence);
    return true;
  });
  // Listings are in order of start; wall-clock times in a spring gap start
  // with the hour after it.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.timing.start < b.timing.start; });
  const auto listed = series.occurrencesIn(c.windowStart, c.windowEnd);
  // Keeps the equality below from passing only because both lists are empty.
  EXPECT_FALSE(listed.empty());
  EXPECT_EQ(originals(listed), originals(expected));
}

// The COUNT cases are sized so the last repetition falls inside the window and COUNT must be
// counted from DTSTART, not from the restart point. For example, DAILY;INTERVAL=3;COUNT=400 from 1
// January 2025 ends 399×3 = 1197 days later, on 12 April 2028, inside April 2028.
INSTANTIATE_TEST_SUITE_P(
    Rules, RestartTest,
    ::testing::Values(
        RestartCase{"HourlyAcrossTheAutumnChange", "20250101T001700", "FREQ=HOURLY;INTERVAL=5",
                    utc(2026, 10, 24), utc(2026, 10, 26)},
        RestartCase{"MinutelyInTwoHoursAcrossTheSpringChange", "20260301T090300",
                    "FREQ=MINUTELY;INTERVAL=7;BYHOUR=1,2,3,9,10", utc(2026, 3, 28),
                    utc(2026, 3, 30)},
        RestartCase{"MinutelyOnOneWeekdayWithAnOddStep", "20250101T001700",
                    "FREQ=MINUTELY;INTERVAL=11;BYDAY=MO", utc(2026, 3, 1), utc(2026, 3, 10)},
        RestartCase{"HourlyInSpringSaturdays", "20250101T001700",
                    "FREQ=HOURLY;INTERVAL=5;BYDAY=SA;BYMONTH=3,4", utc(2026, 3, 1),
                    utc(2026, 3, 15)},
        RestartCase{"MinutelyOnTwoWeekdays", "20260302T000000",
                    "FREQ=MINUTELY;INTERVAL=15;BYDAY=MO,FR", utc(2026, 4, 1), utc(2026, 4, 8)},
        RestartCase{"SecondlyOnTheHour", "20260327T000005", "FREQ=SECONDLY;INTERVAL=13;BYMINUTE=0",
                    utc(2026, 3, 29), utc(2026, 3, 29, 6)},
        RestartCase{"HourlyCountEndingInTheWindow", "20260101T103000", "FREQ=HOURLY;COUNT=5000",
                    utc(2026, 7, 27), utc(2026, 7, 30)},
        RestartCase{"MinutelyCountEndingInTheWindow", "20260301T000000",
                    "FREQ=MINUTELY;INTERVAL=2;COUNT=50000", utc(2026, 5, 8), utc(2026, 5, 11)},
        RestartCase{"DailyCountEndingInTheWindow", "20250101T080000",
                    "FREQ=DAILY;INTERVAL=3;COUNT=400", utc(2028, 4, 1), utc(2028, 5, 1)},
        RestartCase{"WeeklyCountEndingInTheWindow", "20250106T080000", "FREQ=WEEKLY;COUNT=60",
                    utc(2026, 2, 1), utc(2026, 3, 15)}),
    [](const auto& param) { return std::string(param.param.name); });

// The whole recurrence set of RFC 5545: every RRULE and RDATE (periods with
// their own length), less EXRULEs and EXDATEs (a DATE excluding that day of
// a timed series), overrides "this and all later" and moved occurrences whose
// series is not there. Each listing: start/end in UTC and the title.
struct SetCase {
  const char* name;
  const char* components;  // inside VCALENDAR; DTSTAMP and UID added to none
  Instant windowStart, windowEnd;
  std::vector<std::string> expected;
};

// Titles come from fieldsSource when set, so occurrences after a THISANDFUTURE override show its
// SUMMARY instead of the master's. A missing SUMMARY prints as an empty title.
std::string listingOf(const EventSeries& series, Instant start, Instant end) {
  std::string out;
  for (const auto& occurrence : series.occurrencesIn(start, end)) {
    icalcomponent* source = occurrence.fieldsSource ? occurrence.fieldsSource : series.master();
    out += utcStamp(occurrence.timing.start) + "/" + utcStamp(occurrence.timing.end) + " " +
           fieldsOf(source).title.value_or("") + "\n";
  }
  return out;
}

class RecurrenceSetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(RecurrenceSetTest, ListsTheSet) {
  const auto& c = GetParam();
  // Wraps the case's components in a VCALENDAR; no master is added, which the
  // MovedOccurrencesWithoutTheirSeries case relies on.
  EventSeries series = EventSeries::fromText(std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") +
                                             c.components + "END:VCALENDAR\r\n");
  std::string expected;
  for (const auto& line : c.expected) expected += line + "\n";
  EXPECT_EQ(listingOf(series, c.windowStart, c.windowEnd), expected);
}

// In ExceptionRulesAndDates, the daily COUNT=7 gives 3–9 March. The EXRULE removes Wednesday 5
// March, EXDATE;VALUE=DATE removes the timed instance on 7 March, and the Berlin EXDATE removes 8
// March, leaving 3, 4, 6 and 9. In ThisAndFuture, the 10 March override moves starts an hour later
// and shortens them to 30 minutes, and 17 and 24 March follow it.
INSTANTIATE_TEST_SUITE_P(
    Sets, RecurrenceSetTest,
    ::testing::Values(
        SetCase{
            "EveryRuleExpands",
            "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20250303T090000Z\r\nDTEND:20250303T100000Z\r\n"
            "SUMMARY:Both\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=15;"
            "COUNT=2\r\nEND:VEVENT\r\n",
            utc(2025, 3, 1),
            utc(2025, 5, 1),
            {"20250303T090000Z/20250303T100000Z Both", "20250310T090000Z/20250310T100000Z Both",
             "20250315T090000Z/20250315T100000Z Both", "20250317T090000Z/20250317T100000Z Both"}},
        SetCase{
            "DatesAndPeriods",
            "BEGIN:VEVENT\r\nUID:b\r\nDTSTART;TZID=Europe/Berlin:20250303T100000\r\n"
            "DTEND;TZID=Europe/Berlin:20250303T110000\r\nSUMMARY:Dates\r\n"
            "RDATE;TZID=Europe/Berlin:20250305T100000,20250401T100000\r\n"
            "RDATE;VALUE=PERIOD:20250306T120000Z/20250306T150000Z\r\n"
            "RDATE;VALUE=PERIOD:20250307T120000Z/PT30M\r\nEND:VEVENT\r\n",
            utc(2025, 3, 1),
            utc(2025, 4, 30),
            {"20250303T090000Z/20250303T100000Z Dates", "20250305T090000Z/20250305T100000Z Dates",
             "20250306T120000Z/20250306T150000Z Dates", "20250307T120000Z/20250307T123000Z Dates",
             "20250401T080000Z/20250401T090000Z Dates"}},
        SetCase{
            "ExceptionRulesAndDates",
            "BEGIN:VEVENT\r\nUID:c\r\nDTSTART;TZID=Europe/Berlin:20250303T100000\r\n"
            "DTEND;TZID=Europe/Berlin:20250303T110000\r\nSUMMARY:Daily\r\n"
            "RRULE:FREQ=DAILY;COUNT=7\r\nEXRULE:FREQ=WEEKLY;BYDAY=WE\r\n"
            "EXDATE;VALUE=DATE:20250307\r\nEXDATE;TZID=Europe/Berlin:20250308T100000\r\n"
            "END:VEVENT\r\n",
            utc(2025, 3, 1),
            utc(2025, 3, 31),
            {"20250303T090000Z/20250303T100000Z Daily", "20250304T090000Z/20250304T100000Z Daily",
             "20250306T090000Z/20250306T100000Z Daily", "20250309T090000Z/20250309T100000Z Daily"}},
        SetCase{
            "ThisAndFuture",
            "BEGIN:VEVENT\r\nUID:d\r\nDTSTART:20250303T090000Z\r\nDTEND:20250303T100000Z\r\n"
            "SUMMARY:Old\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:d\r\nRECURRENCE-ID;RANGE=THISANDFUTURE:20250310T090000Z\r\n"
            "DTSTART:20250310T100000Z\r\nDTEND:20250310T103000Z\r\nSUMMARY:New\r\nEND:VEVENT\r\n",
            utc(2025, 3, 1),
            utc(2025, 4, 1),
            {"20250303T090000Z/20250303T100000Z Old", "20250310T100000Z/20250310T103000Z New",
             "20250317T100000Z/20250317T103000Z New", "20250324T100000Z/20250324T103000Z New"}},
        SetCase{
            "MovedOccurrencesWithoutTheirSeries",
            "BEGIN:VEVENT\r\nUID:e\r\nRECURRENCE-ID:20250310T090000Z\r\n"
            "DTSTART:20250311T090000Z\r\nDTEND:20250311T100000Z\r\nSUMMARY:Moved\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:e\r\nRECURRENCE-ID:20250317T090000Z\r\n"
            "DTSTART:20250317T140000Z\r\nDTEND:20250317T150000Z\r\nSUMMARY:Later\r\nEND:VEVENT\r\n",
            utc(2025, 3, 1),
            utc(2025, 4, 1),
            {"20250311T090000Z/20250311T100000Z Moved",
             "20250317T140000Z/20250317T150000Z Later"}}),
    [](const auto& param) { return std::string(param.param.name); });

// libical computes repetitions up to the end of 2582: a window after that of
// a series still going is refused, not answered as empty.
TEST(LastRepeatingYear, AWindowPastItIsRefusedNotEmpty) {
  // A weekly rule with no end, starting on Monday 6 January 2025.
  EventSeries weekly = seriesOf("20250106T100000", "FREQ=WEEKLY");
  // Two Mondays fall between 1 and 15 December 2582, still inside the years libical repeats.
  EXPECT_EQ(weekly.occurrencesIn(utc(2582, 12, 1), utc(2582, 12, 15)).size(), 2u);
  // Past 2582 a series still running has unknown repetitions, so the query throws instead of
  // claiming none.
  EXPECT_THROW(weekly.occurrencesIn(utc(2590, 1, 1), utc(2590, 2, 1)), StoreError);
  EventSeries ended = seriesOf("20250106T100000", "FREQ=WEEKLY;UNTIL=20260101T000000Z");
  // UNTIL ends this series long before 2590, so an empty answer is correct and nothing is thrown.
  EXPECT_TRUE(ended.occurrencesIn(utc(2590, 1, 1), utc(2590, 2, 1)).empty());
}

// Examples of RFC 5545 (3.8.5.3), in America/New_York as written there: the
// local start of every instance in the window.
struct RfcExample {
  const char* name;
  const char* start;
  const char* rule;
  Instant windowStart, windowEnd;
  std::vector<std::string> expected;  // local yyyyMMddTHHmmss
};

class RfcExampleTest : public ::testing::TestWithParam<RfcExample> {};

TEST_P(RfcExampleTest, ExpandsAsTheRfcSays) {
  const auto& c = GetParam();
  // Uses DURATION instead of DTEND, so every occurrence lasts an hour and overlaps the window only
  // by its start.
  EventSeries series = EventSeries::fromText(
      std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:rfc\r\n"
                  "DTSTART;TZID=America/New_York:") +
      c.start + "\r\nDURATION:PT1H\r\nRRULE:" + c.rule + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  std::vector<std::string> starts;
  // Starts are converted back to New York wall clock to compare with the RFC's local listings,
  // whatever the UTC offset on each date.
  for (const auto& occurrence : series.occurrencesIn(c.windowStart, c.windowEnd))
    starts.push_back(localText(localOfInstant(occurrence.timing.start, "America/New_York")));
  EXPECT_EQ(starts, c.expected);
}

// In InvalidDatesAreIgnored, BYMONTHDAY=30 has no February match, so COUNT=5 yields 15 and 30
// January, 15 February, and 15 and 30 March.
INSTANTIATE_TEST_SUITE_P(
    Rfc5545, RfcExampleTest,
    ::testing::Values(
        RfcExample{"DailyForTenOccurrences",
                   "19970902T090000",
                   "FREQ=DAILY;COUNT=10",
                   utc(1997, 9, 1),
                   utc(1997, 10, 1),
                   {"19970902T090000", "19970903T090000", "19970904T090000", "19970905T090000",
                    "19970906T090000", "19970907T090000", "19970908T090000", "19970909T090000",
                    "19970910T090000", "19970911T090000"}},
        RfcExample{"EveryOtherWeekUntilDecember24",
                   "19970901T090000",
                   "FREQ=WEEKLY;INTERVAL=2;UNTIL=19971224T000000Z;WKST=SU;BYDAY=MO,WE,FR",
                   utc(1997, 9, 1),
                   utc(1998, 1, 1),
                   {"19970901T090000", "19970903T090000", "19970905T090000", "19970915T090000",
                    "19970917T090000", "19970919T090000", "19970929T090000", "19971001T090000",
                    "19971003T090000", "19971013T090000", "19971015T090000", "19971017T090000",
                    "19971027T090000", "19971029T090000", "19971031T090000", "19971110T090000",
                    "19971112T090000", "19971114T090000", "19971124T090000", "19971126T090000",
                    "19971128T090000", "19971208T090000", "19971210T090000", "19971212T090000",
                    "19971222T090000"}},
        RfcExample{"FirstAndLastDayOfTheMonth",
                   "19970930T090000",
                   "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=1,-1",
                   utc(1997, 9, 1),
                   utc(1998, 6, 1),
                   {"19970930T090000", "19971001T090000", "19971031T090000", "19971101T090000",
                    "19971130T090000", "19971201T090000", "19971231T090000", "19980101T090000",
                    "19980131T090000", "19980201T090000"}},
        RfcExample{"InvalidDatesAreIgnored",
                   "20070115T090000",
                   "FREQ=MONTHLY;BYMONTHDAY=15,30;COUNT=5",
                   utc(2007, 1, 1),
                   utc(2008, 1, 1),
                   {"20070115T090000", "20070130T090000", "20070215T090000", "20070315T090000",
                    "20070330T090000"}}),
    [](const auto& param) { return std::string(param.param.name); });

// A rule finer than daily that began long ago still lists every repetition
// of a day today: nothing is cut off by counting from its start.
TEST(FineRules, RepetitionsFromLongAgoAreListedToday) {
  // perDay is the number of starts a one-day window must list.
  struct Case {
    const char* start;
    const char* rule;
    size_t perDay;
  };
  // From 1 January 2020 to June 2026 is about 3.4 million minutes, more than kMaxSteps. A listing
  // that stepped every repetition from DTSTART would throw, so this shows the expansion restarts
  // near the window. COUNT=4000000 minutes reaches into 2027, so that day is still fully inside
  // the count.
  for (const Case c :
       {Case{"20200101T000000", "FREQ=MINUTELY", 1440}, Case{"20000101T000000", "FREQ=HOURLY", 24},
        Case{"20200101T000000", "FREQ=MINUTELY;COUNT=4000000", 1440}}) {
    SCOPED_TRACE(c.rule);
    // A length of one minute means the occurrence at 23:59 the day before ends exactly at the
    // window start. Since an occurrence must end after the window start, it is excluded, leaving
    // exactly 1440 minutely starts.
    EventSeries series = seriesOf(c.start, c.rule, 1);
    EXPECT_EQ(series.occurrencesIn(local(2026, 6, 10), local(2026, 6, 11)).size(), c.perDay);
  }
}

}  // namespace
}  // namespace relay::testing
