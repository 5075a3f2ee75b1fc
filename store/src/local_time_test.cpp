/*
 * Checks the conversions of local_time.hpp against fixed wall-clock times and their expected UTC
 * stamps. The cases cover daylight-saving gaps and overlaps, DATE values, rolled-over fields and
 * times before 1970. The tests then check normalisation, moves by whole days and the text form.
 */
#include "local_time.hpp"

#include <gtest/gtest.h>

namespace relay {
namespace {

TEST(LocalTimeTest, PlacesWallClockTimesInTheirZone) {
  struct Case {
    const char* name;
    LocalTime local;
    const char* zone;
    const char* utc;
  };
  const Case cases[] = {
      {"Winter", {2025, 1, 15, 10, 0, 0, false}, "Europe/Berlin", "20250115T090000Z"},
      {"Summer", {2025, 7, 15, 10, 0, 0, false}, "Europe/Berlin", "20250715T080000Z"},
      // 02:30 does not exist on 30 March: read with the offset before the gap.
      {"SkippedHour", {2025, 3, 30, 2, 30, 0, false}, "Europe/Berlin", "20250330T013000Z"},
      // 02:30 happens twice on 26 October: the first one counts.
      {"RepeatedHour", {2025, 10, 26, 2, 30, 0, false}, "Europe/Berlin", "20251026T003000Z"},
      {"DateIsMidnight", {2025, 3, 14, 0, 0, 0, true}, "America/New_York", "20250314T040000Z"},
      {"FieldsRollOver", {2025, 13, 40, 25, 0, 0, false}, "UTC", "20260210T010000Z"},
      {"BeforeTheEpoch", {1960, 2, 29, 12, 0, 0, false}, "UTC", "19600229T120000Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Instant instant = instantOfLocal(c.local, std::string(c.zone));
    EXPECT_EQ(utcStamp(instant), c.utc);
    EXPECT_EQ(instantFromUtcStamp(c.utc), instant);
    // The round trip to the same fields is skipped where the input is not what the instant gives
    // back: the skipped 02:30 reads back as 03:30, and 2025-13-40 25:00 reads back normalised.
    if (std::string(c.name) != "SkippedHour" && std::string(c.name) != "FieldsRollOver") {
      LocalTime back = c.local;
      // localOfInstant always returns a date-time, so a DATE input is expected back at midnight
      // with isDate cleared.
      back.isDate = false;
      EXPECT_EQ(localOfInstant(instant, std::string(c.zone)), back);
    }
  }
}

TEST(LocalTimeTest, NormalisesAndMovesByCalendarDays) {
  EXPECT_EQ(normalizedLocal({2025, 13, 40, 0, 0, 0, true}), (LocalTime{2026, 2, 9, 0, 0, 0, true}));
  // Month 0 is December of the year before, and day 0 is the last day of the month before that:
  // 2024-00-00 becomes 2023-11-30.
  EXPECT_EQ(normalizedLocal({2024, 0, 0, 0, 0, 0, true}), (LocalTime{2023, 11, 30, 0, 0, 0, true}));
  EXPECT_EQ(addLocalDays({2024, 2, 28, 10, 0, 0, false}, 1),
            (LocalTime{2024, 2, 29, 10, 0, 0, false}));
  EXPECT_EQ(addLocalDays({2025, 3, 1, 0, 0, 0, true}, -1), (LocalTime{2025, 2, 28, 0, 0, 0, true}));
  EXPECT_EQ(localFromText("20250314T101112"), (LocalTime{2025, 3, 14, 10, 11, 12, false}));
  EXPECT_EQ(localText({2025, 3, 14, 0, 0, 0, true}), "20250314");
  EXPECT_FALSE(localFromText("2025-03-14"));
}

}  // namespace
}  // namespace relay
