// Wall-clock times and their instants in a tz database zone (ICU). Events and
// due dates are anchored in wall-clock time; these functions are the one place
// where wall-clock times meet instants.
#pragma once

#include <optional>
#include <string>

#include "relay/store.hpp"
#include "relay/system_calendar.hpp"

namespace relay {

// A wall-clock date and time without a zone; `isDate` marks a day alone (an
// iCalendar DATE), whose time fields are 0.
struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool isDate = false;
  bool operator==(const LocalTime&) const = default;
  auto operator<=>(const LocalTime&) const = default;
};

// The instant of `local` in `zone` (the system zone when absent). Out-of-range
// fields roll over (month 13 is January of the next year); a time skipped by a
// daylight-saving change moves forward. A zone name that is not known reads as
// UTC, the way ICU treats it.
Instant instantOfLocal(const LocalTime& local, const std::optional<std::string>& zone);

// The wall-clock time of `instant` in `zone` (the system zone when absent).
LocalTime localOfInstant(Instant instant, const std::optional<std::string>& zone);

// Rolls the fields over by calendar rules (2025-13-40 is 2026-02-09), without
// any zone: a pure calendar computation.
LocalTime normalizedLocal(const LocalTime& local);

// `local` moved by whole calendar days, the time of day kept.
LocalTime addLocalDays(const LocalTime& local, int days);

// "yyyyMMddTHHmmss" or "yyyyMMdd" (a DATE), and back; absent when the text
// is not of that form.
std::string localText(const LocalTime& local);
std::optional<LocalTime> localFromText(const std::string& text);

// The instant as "yyyyMMddTHHmmssZ" in UTC, the suffix of occurrence
// identifiers; and back.
std::string utcStamp(Instant instant);
std::optional<Instant> instantFromUtcStamp(const std::string& text);

}  // namespace relay
