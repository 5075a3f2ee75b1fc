#include "event_series.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "store_test_fixture.hpp"

namespace relay::testing {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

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

std::vector<Instant> originals(const std::vector<Occurrence>& occurrences) {
  std::vector<Instant> out;
  for (const auto& occurrence : occurrences) out.push_back(occurrence.originalInstant);
  return out;
}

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
  EXPECT_FALSE(listed.empty());
  EXPECT_EQ(originals(listed), originals(expected));
}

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

// A rule finer than daily that began long ago still lists every repetition
// of a day today: nothing is cut off by counting from its start.
TEST(FineRules, RepetitionsFromLongAgoAreListedToday) {
  struct Case {
    const char* start;
    const char* rule;
    size_t perDay;
  };
  for (const Case c :
       {Case{"20200101T000000", "FREQ=MINUTELY", 1440}, Case{"20000101T000000", "FREQ=HOURLY", 24},
        Case{"20200101T000000", "FREQ=MINUTELY;COUNT=4000000", 1440}}) {
    SCOPED_TRACE(c.rule);
    EventSeries series = seriesOf(c.start, c.rule, 1);
    EXPECT_EQ(series.occurrencesIn(local(2026, 6, 10), local(2026, 6, 11)).size(), c.perDay);
  }
}

}  // namespace
}  // namespace relay::testing
