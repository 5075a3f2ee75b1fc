/*
 * Tests parseInputDate on a table of accepted and refused texts and isoString on known instants,
 * then reads each written text back to check that the two agree; utc builds the expected instants
 * from chrono calendar types.
 */
#include "relay/date_text.hpp"

#include <gtest/gtest.h>

namespace relay {
namespace {

using namespace std::chrono;

// Midnight of the given UTC date plus the given time of day; sys_days counts days from 1970-01-01.
Instant utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return Instant(sys_days(year(y) / month(mo) / day(d))) + hours(h) + minutes(mi) + seconds(s) +
         milliseconds(ms);
}

struct ParseCase {
  const char* text;
  std::optional<Instant> expected;
};

// Offsets are subtracted to reach UTC: 10:30+02:00 is 08:30Z, and 00:30+02:00 falls on the
// previous day at 22:30. Fraction digits past three are cut, not rounded, so .123999 gives 123 ms.
// A time without a zone, an offset without its colon and a bare epoch number are all refused.
const ParseCase kParseCases[] = {
    {"2024-05-01T08:30:00.000Z", utc(2024, 5, 1, 8, 30)},
    {"2024-05-01T08:30:00Z", utc(2024, 5, 1, 8, 30)},
    {"2024-05-01T10:30:00+02:00", utc(2024, 5, 1, 8, 30)},
    {"2024-05-01T03:00:00-05:30", utc(2024, 5, 1, 8, 30)},
    {"2024-05-01T00:30:00+02:00", utc(2024, 4, 30, 22, 30)},
    {"2024-05-01T08:30:00.250Z", utc(2024, 5, 1, 8, 30, 0, 250)},
    {"2024-05-01T08:30:00.250+02:00", utc(2024, 5, 1, 6, 30, 0, 250)},
    {"2024-05-01T08:30:00.5Z", utc(2024, 5, 1, 8, 30, 0, 500)},
    {"2024-05-01T08:30:00.123999Z", utc(2024, 5, 1, 8, 30, 0, 123)},
    {"2024-05-01", utc(2024, 5, 1)},
    {"2024-02-29", utc(2024, 2, 29)},
    {"2000-02-29", utc(2000, 2, 29)},
    {"1969-12-31T23:59:59.999Z", utc(1969, 12, 31, 23, 59, 59, 999)},
    {"2024-12-31T23:59:59Z", utc(2024, 12, 31, 23, 59, 59)},
    {"2024-05-01T08:30:00", std::nullopt},
    {"2024-05-01T08:30:00.250", std::nullopt},
    {"2024-05-01T08:30:00.Z", std::nullopt},
    {"2024-05-01T08:30Z", std::nullopt},
    {"2024-05-01T24:00:00Z", std::nullopt},
    {"2024-05-01T08:60:00Z", std::nullopt},
    {"2024-05-01T08:30:60Z", std::nullopt},
    {"2024-05-01T08:30:00+0200", std::nullopt},
    {"2024-05-01T08:30:00+24:00", std::nullopt},
    {"2024-05-01T08:30:00Zx", std::nullopt},
    {"2024-05-01 08:30:00Z", std::nullopt},
    {"01.05.2024", std::nullopt},
    {"08:30", std::nullopt},
    {"", std::nullopt},
    {"2024-05-01x", std::nullopt},
    {" 2024-05-01", std::nullopt},
    {"2024-5-1", std::nullopt},
    {"2024-13-01", std::nullopt},
    {"2024-00-10", std::nullopt},
    {"2024-04-31", std::nullopt},
    {"2023-02-29", std::nullopt},
    {"1900-02-29", std::nullopt},
    {"2024-05-00", std::nullopt},
    {"1714552200", std::nullopt},
};

TEST(ParseInputDate, AcceptsTheThreeFormsOnly) {
  for (const auto& c : kParseCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseInputDate(c.text), c.expected);
  }
}

TEST(IsoString, WritesUtcWithMilliseconds) {
  struct Case {
    Instant instant;
    const char* text;
  };
  const Case cases[] = {
      {utc(2024, 5, 1, 8, 30), "2024-05-01T08:30:00.000Z"},
      {utc(2024, 5, 1, 8, 30, 0, 123), "2024-05-01T08:30:00.123Z"},
      {utc(1970, 1, 1), "1970-01-01T00:00:00.000Z"},
      {utc(1969, 12, 31, 23, 59, 59, 999), "1969-12-31T23:59:59.999Z"},
      {utc(2024, 2, 29, 23, 59, 59, 5), "2024-02-29T23:59:59.005Z"},
      {utc(9999, 12, 31, 23, 59, 59, 999), "9999-12-31T23:59:59.999Z"},
      {utc(1, 1, 1), "0001-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isoString(c.instant), c.text);
    // Every text written must read back to the instant it came from.
    EXPECT_EQ(parseInputDate(c.text), c.instant);
  }
}

// Only checks that the extremes produce some text; year -1, outside 0 to 9999, keeps its sign and
// four digits.
TEST(IsoString, ExtremeInstantsDoNotFail) {
  EXPECT_FALSE(isoString(Instant::min()).empty());
  EXPECT_FALSE(isoString(Instant::max()).empty());
  EXPECT_EQ(isoString(utc(-1, 1, 1)).substr(0, 6), "-0001-");
}

}  // namespace
}  // namespace relay
