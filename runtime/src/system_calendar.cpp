#include "relay/system_calendar.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace relay {
namespace {

// ICU works in UDate: milliseconds since the epoch as a double. Results
// beyond +-8.64e15 ms (about 273 000 years either side of 1970) are refused
// rather than converted, so that no cast can overflow.
constexpr double kLargestUDate = 8.64e15;

std::optional<Instant> instantFromUDate(UDate date) {
  if (!std::isfinite(date) || std::fabs(date) > kLargestUDate) return std::nullopt;
  return Instant(std::chrono::milliseconds(static_cast<int64_t>(std::llround(date))));
}

UDate udateFromInstant(Instant instant) {
  return static_cast<UDate>(instant.time_since_epoch().count());
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// A lenient Gregorian calendar (out-of-range fields roll over) that owns
// `zone`; null when ICU cannot make one.
std::unique_ptr<icu::Calendar> makeCalendar(icu::TimeZone* zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);
  if (U_FAILURE(status)) return nullptr;
  calendar->setLenient(true);
  return calendar;
}

// Making an ICU calendar costs locale and calendar-data look-ups, far more
// than the conversion it serves, so each thread keeps one calendar for the
// system zone and one per named zone and reuses them. Every use starts with
// setTime or clear() and sets the wall-time options it relies on, so nothing
// carries over from the previous use.
struct CalendarCache {
  std::unique_ptr<icu::Calendar> system;
  // Keyed by the zone name as the caller spelled it; null for a name that is
  // no known zone, which reads as the system zone.
  std::map<std::string, std::unique_ptr<icu::Calendar>, std::less<>> named;
};

CalendarCache& calendarCache() {
  thread_local CalendarCache cache;
  return cache;
}

// The calendar in the system zone, or null. ICU's default zone can be
// replaced while the process runs, so the calendar takes a fresh copy of it
// on every use (a copy of the zone is cheap; a new calendar is not).
icu::Calendar* systemCalendar() {
  auto& cache = calendarCache();
  if (!cache.system) {
    cache.system = makeCalendar(icu::TimeZone::createDefault());
    return cache.system.get();
  }
  cache.system->adoptTimeZone(icu::TimeZone::createDefault());
  return cache.system.get();
}

// The calendar in the zone named `name`, or the system calendar when there is
// no such zone; null when ICU cannot make one.
icu::Calendar* calendarInZone(std::string_view name) {
  auto& named = calendarCache().named;
  auto found = named.find(name);
  if (found == named.end()) {
    std::unique_ptr<icu::Calendar> calendar;
    if (isKnownTimeZone(name)) {
      calendar = makeCalendar(icu::TimeZone::createTimeZone(unicode(name)));
      if (!calendar) return nullptr;  // not remembered: the next call tries again
    }
    found = named.emplace(std::string(name), std::move(calendar)).first;
  }
  return found->second ? found->second.get() : systemCalendar();
}

// Sets the wall-time options every use of a cached calendar relies on: ICU's
// defaults unless the caller asks otherwise.
void useWallTimeOptions(icu::Calendar& calendar,
                        UCalendarWallTimeOption repeated = UCAL_WALLTIME_LAST,
                        UCalendarWallTimeOption skipped = UCAL_WALLTIME_LAST) {
  calendar.setRepeatedWallTimeOption(repeated);
  calendar.setSkippedWallTimeOption(skipped);
}

// Component values far beyond any date are refused before they reach ICU,
// whose own day arithmetic is in 32-bit integers: a million years, and a
// hundred million of any smaller unit (about 270 000 years of days).
std::optional<int32_t> narrow(int64_t value, int64_t limit = 100'000'000) {
  if (value < -limit || value > limit) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<int32_t> fieldOr(const std::optional<int64_t>& field, int32_t fallback) {
  return field ? narrow(*field) : std::optional<int32_t>(fallback);
}

}  // namespace

std::optional<Instant> addDays(Instant instant, int days) {
  icu::Calendar* calendar = systemCalendar();
  if (calendar == nullptr) return std::nullopt;
  useWallTimeOptions(*calendar);
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(udateFromInstant(instant), status);
  calendar->add(UCAL_DATE, days, status);
  const UDate moved = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return instantFromUDate(moved);
}

DateComponents dueComponentsOf(Instant instant) {
  DateComponents components;
  icu::Calendar* calendar = systemCalendar();
  if (calendar == nullptr) return components;
  useWallTimeOptions(*calendar);
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(udateFromInstant(instant), status);
  const auto field = [&](UCalendarDateFields name) -> int64_t {
    return calendar->get(name, status);
  };
  const int64_t year = field(UCAL_EXTENDED_YEAR), month = field(UCAL_MONTH) + 1,
                day = field(UCAL_DATE), hour = field(UCAL_HOUR_OF_DAY), minute = field(UCAL_MINUTE),
                second = field(UCAL_SECOND);
  if (U_FAILURE(status)) return components;
  components.year = year;
  components.month = month;
  components.day = day;
  components.hour = hour;
  components.minute = minute;
  components.second = second;
  return components;
}

// Year, month and day are required: without them the components name no day
// (absent). A zone the components carry but that does not exist is ignored,
// and the system zone used. Values beyond `narrow`'s limits give absent.
std::optional<Instant> instantFromComponents(const DateComponents& components) {
  if (!components.year || !components.month || !components.day) return std::nullopt;
  const auto year = narrow(*components.year, 1'000'000), month = narrow(*components.month),
             day = narrow(*components.day);
  const auto hour = fieldOr(components.hour, 0), minute = fieldOr(components.minute, 0),
             second = fieldOr(components.second, 0);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;

  icu::Calendar* calendar =
      components.timeZone ? calendarInZone(*components.timeZone) : systemCalendar();
  if (calendar == nullptr) return std::nullopt;
  // A wall time that occurs twice (the hour repeated when clocks go back) is
  // its first occurrence; one skipped when clocks go forward is read with the
  // offset before the change (02:30 becomes 03:30).
  useWallTimeOptions(*calendar, UCAL_WALLTIME_FIRST, UCAL_WALLTIME_LAST);
  calendar->clear();
  calendar->set(UCAL_EXTENDED_YEAR, *year);
  calendar->set(UCAL_MONTH, *month - 1);
  calendar->set(UCAL_DATE, *day);
  calendar->set(UCAL_HOUR_OF_DAY, *hour);
  calendar->set(UCAL_MINUTE, *minute);
  calendar->set(UCAL_SECOND, *second);
  UErrorCode status = U_ZERO_ERROR;
  const UDate date = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return instantFromUDate(date);
}

std::optional<std::string> knownSystemTimeZone() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  if (zone) zone->getID(id);
  std::string name = utf8(id);
  if (!isKnownTimeZone(name)) return std::nullopt;
  return name;
}

std::string systemTimeZoneName() { return knownSystemTimeZone().value_or("UTC"); }

bool isKnownTimeZone(std::string_view name) {
  if (name.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString canonical;
  UBool isSystemId = false;
  icu::TimeZone::getCanonicalID(unicode(name), canonical, isSystemId, status);
  return U_SUCCESS(status) && isSystemId && canonical != UNICODE_STRING_SIMPLE("Etc/Unknown");
}

}  // namespace relay
