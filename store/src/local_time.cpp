/*
 * Converts between wall-clock times and instants, using plain day arithmetic for the calendar and
 * ICU only for zone offsets. wallMs reads a LocalTime as milliseconds of a UTC clock, and
 * civilFromMs turns such milliseconds back into fields. instantOfLocal subtracts the offset found
 * from the local side, while localOfInstant adds the offset found at the instant. zoneFor caches
 * one ICU zone per name and thread, so repeated conversions reuse it. The text forms underlie the
 * UTC stamps.
 */
#include "local_time.hpp"

#include "relay/civil_time.hpp"

#include <unicode/basictz.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <map>
#include <memory>

namespace relay {
namespace {

using std::chrono::milliseconds;

// Wall-clock arithmetic is done here on plain numbers (proleptic Gregorian
// calendar, which rolls out-of-range fields over); ICU only answers a zone's
// offsets. Going through icu::Calendar instead costs several times more,
// which a listing of thousands of events notices.
LocalTime civilFromMs(int64_t ms, bool isDate) {
  // floorDiv rounds toward minus infinity, so a time before 1970 still gets a non-negative `rest`:
  // -1 ms gives day -1 (1969-12-31) and a rest one millisecond short of a day, which reads as
  // 23:59:59.
  const int64_t days = floorDiv(ms, kDayMs);
  const int64_t rest = ms - days * kDayMs;
  const CivilDate date = civilFromDays(days);
  LocalTime local;
  local.year = static_cast<int>(date.year);
  local.month = static_cast<int>(date.month);
  local.day = static_cast<int>(date.day);
  local.isDate = isDate;
  // A DATE keeps the zero time fields of the struct's defaults, whatever `rest` holds.
  if (!isDate) {
    local.hour = static_cast<int>(rest / 3600000);
    local.minute = static_cast<int>(rest / 60000 % 60);
    local.second = static_cast<int>(rest / 1000 % 60);
  }
  return local;
}

// The wall-clock time as milliseconds of a UTC clock.
int64_t wallMs(const LocalTime& local) {
  // Hours, minutes and seconds out of range roll over by plain addition: hour 25 adds one day and
  // one hour.
  int64_t ms = daysFromCivil(local.year, local.month, local.day) * kDayMs;
  if (!local.isDate)
    ms += (int64_t{local.hour} * 3600 + int64_t{local.minute} * 60 + local.second) * 1000;
  return ms;
}

// One zone object per name and thread (the system zone under ""), kept for
// the life of the thread.
const icu::TimeZone& zoneFor(const std::optional<std::string>& zone) {
  // The empty string is the key for the system zone; entries are never erased before the thread
  // ends, so each returned reference stays valid.
  static thread_local std::map<std::string, std::unique_ptr<icu::TimeZone>> cache;
  const std::string key = zone ? *zone : std::string();
  auto found = cache.find(key);
  if (found != cache.end()) return *found->second;
  std::unique_ptr<icu::TimeZone> tz(
      zone ? icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*zone))
           : icu::TimeZone::createDefault());
  // Map nodes do not move when the map grows, so references returned earlier stay valid after this
  // insertion.
  auto& slot = cache[key];
  slot = std::move(tz);
  return *slot;
}

// Reads exactly `count` ASCII digits starting at `at`; false when the text is too short or any
// character is not a digit, and `value` may then be partly written.
bool readDigits(const std::string& text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

Instant instantOfLocal(const LocalTime& local, const std::optional<std::string>& zone) {
  const icu::TimeZone& tz = zoneFor(zone);
  const int64_t wall = wallMs(local);
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // A BasicTimeZone can find the offset from the local side; any other zone falls back to
  // getOffset with local set to true.
  if (const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(&tz)) {
    // RFC 5545: a repeated wall-clock time means its first occurrence; a
    // skipped one takes the offset from before the gap (02:30 becomes 03:30).
    basic->getOffsetFromLocal(static_cast<UDate>(wall), UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER,
                              raw, dst, status);
  } else {
    tz.getOffset(static_cast<UDate>(wall), true, raw, dst, status);
  }
  if (U_FAILURE(status)) throw StoreError("A date could not be placed in its time zone.");
  // UTC is the wall clock less the raw and DST offsets: 10:00 in Berlin in January has raw 3600000
  // and DST 0, which gives 09:00Z.
  return Instant(milliseconds(wall - raw - dst));
}

LocalTime localOfInstant(Instant instant, const std::optional<std::string>& zone) {
  const int64_t utcMs = instant.time_since_epoch().count();
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The offset is taken at the UTC instant (local false) and added: 08:00Z in Berlin in July gets
  // raw 3600000 plus DST 3600000, which gives 10:00.
  zoneFor(zone).getOffset(static_cast<UDate>(utcMs), false, raw, dst, status);
  return civilFromMs(utcMs + raw + dst, false);
}

// A round trip through milliseconds; isDate is kept, so a DATE's time fields come back as zero.
LocalTime normalizedLocal(const LocalTime& local) {
  return civilFromMs(wallMs(local), local.isDate);
}

LocalTime addLocalDays(const LocalTime& local, int days) {
  LocalTime moved = local;
  // Only the day moves, and normalizedLocal carries it into months and years: 2024-02-28 plus one
  // day is 2024-02-29.
  moved.day += days;
  return normalizedLocal(moved);
}

std::string localText(const LocalTime& local) {
  char buffer[32];
  if (local.isDate) {
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", local.year, local.month, local.day);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02d", local.year, local.month,
                  local.day, local.hour, local.minute, local.second);
  }
  return buffer;
}

// Exactly eight characters make a DATE; longer text needs a 'T' and six more digits. Characters
// after the fifteenth are not read, so a trailing 'Z' passes, and the fields are not
// range-checked.
std::optional<LocalTime> localFromText(const std::string& text) {
  LocalTime local;
  if (!readDigits(text, 0, 4, local.year) || !readDigits(text, 4, 2, local.month) ||
      !readDigits(text, 6, 2, local.day))
    return std::nullopt;
  if (text.size() == 8) {
    local.isDate = true;
    return local;
  }
  if (text.size() < 15 || text[8] != 'T' || !readDigits(text, 9, 2, local.hour) ||
      !readDigits(text, 11, 2, local.minute) || !readDigits(text, 13, 2, local.second))
    return std::nullopt;
  return local;
}

std::string utcStamp(Instant instant) {
  return localText(localOfInstant(instant, std::string("UTC"))) + "Z";
}

std::optional<Instant> instantFromUtcStamp(const std::string& text) {
  // Only the 16-character form ending in Z is accepted; the 15 characters before the Z are read as
  // a wall clock in UTC.
  if (text.size() != 16 || text.back() != 'Z') return std::nullopt;
  auto local = localFromText(text.substr(0, 15));
  if (!local) return std::nullopt;
  return instantOfLocal(*local, std::string("UTC"));
}

}  // namespace relay
