// Calendar arithmetic on plain numbers (the proleptic Gregorian calendar, no
// time zone) and the programs' one clock. Zones and their offsets are ICU's
// (system_calendar.hpp, and the store's local times); everything that only
// counts days and milliseconds is here, once.
#pragma once

#include <cstdint>

#include "relay/store.hpp"

namespace relay {

inline constexpr int64_t kDaySeconds = 86400;
inline constexpr int64_t kDayMs = kDaySeconds * 1000;

// `value / divisor` rounded towards negative infinity (divisor > 0).
constexpr int64_t floorDiv(int64_t value, int64_t divisor) {
  return value / divisor - ((value % divisor != 0) && ((value < 0) != (divisor < 0)));
}

// Milliseconds since the Unix epoch.
constexpr int64_t msOf(Instant instant) { return instant.time_since_epoch().count(); }

struct CivilDate {
  int64_t year = 1970, month = 1, day = 1;
  bool operator==(const CivilDate&) const = default;
};

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm, plain
// integers, so any date an Instant can hold converts without overflow).
// `month` may lie outside 1..12 and `day` outside the month: they roll over
// (2025-13-40 is 2026-02-09).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day);
// The civil date `days` days after 1970-01-01.
CivilDate civilFromDays(int64_t days);

// The current instant, at the store's millisecond precision: the one clock
// that the bridges and the store read.
Instant currentInstant();

}  // namespace relay
