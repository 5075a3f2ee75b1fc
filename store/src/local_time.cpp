#include "local_time.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <map>
#include <memory>

namespace relay {
namespace {

using std::chrono::milliseconds;

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Building an ICU calendar costs far more than using one, and a listing
// converts thousands of times, so each thread keeps one calendar per zone.
icu::Calendar& calendarFor(const std::optional<std::string>& zone) {
  static thread_local std::map<std::string, std::unique_ptr<icu::GregorianCalendar>> cache;
  const std::string key = zone ? *zone : std::string();
  auto found = cache.find(key);
  if (found != cache.end()) return *found->second;
  std::unique_ptr<icu::TimeZone> tz(
      zone ? icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*zone))
           : icu::TimeZone::createDefault());
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(tz.release(), status);
  if (U_FAILURE(status)) throw StoreError("The time zone calendar could not be made.");
  calendar->setLenient(true);
  // RFC 5545: a repeated wall-clock time means its first occurrence; a skipped
  // one takes the offset from before the gap (02:30 becomes 03:30).
  calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
  auto& slot = cache[key];
  slot = std::move(calendar);
  return *slot;
}

LocalTime fieldsOf(icu::Calendar& calendar, bool isDate) {
  UErrorCode status = U_ZERO_ERROR;
  LocalTime local;
  local.year = calendar.get(UCAL_EXTENDED_YEAR, status);
  local.month = calendar.get(UCAL_MONTH, status) + 1;
  local.day = calendar.get(UCAL_DATE, status);
  local.isDate = isDate;
  if (!isDate) {
    local.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    local.minute = calendar.get(UCAL_MINUTE, status);
    local.second = calendar.get(UCAL_SECOND, status);
  }
  return local;
}

void setFields(icu::Calendar& calendar, const LocalTime& local) {
  calendar.clear();
  calendar.set(UCAL_EXTENDED_YEAR, local.year);
  calendar.set(UCAL_MONTH, local.month - 1);
  calendar.set(UCAL_DATE, local.day);
  calendar.set(UCAL_HOUR_OF_DAY, local.isDate ? 0 : local.hour);
  calendar.set(UCAL_MINUTE, local.isDate ? 0 : local.minute);
  calendar.set(UCAL_SECOND, local.isDate ? 0 : local.second);
}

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
  icu::Calendar& calendar = calendarFor(zone);
  setFields(calendar, local);
  UErrorCode status = U_ZERO_ERROR;
  UDate when = calendar.getTime(status);
  if (U_FAILURE(status)) throw StoreError("A date is out of the calendar's range.");
  return Instant(milliseconds(static_cast<int64_t>(when)));
}

LocalTime localOfInstant(Instant instant, const std::optional<std::string>& zone) {
  icu::Calendar& calendar = calendarFor(zone);
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(static_cast<UDate>(instant.time_since_epoch().count()), status);
  return fieldsOf(calendar, false);
}

std::string systemZoneName() {
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  tz->getID(id);
  return utf8(id);
}

bool isKnownZone(const std::string& name) {
  if (name.empty()) return false;
  icu::UnicodeString canonical;
  UBool isSystem = false;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(name), canonical, isSystem, status);
  return U_SUCCESS(status) && isSystem;
}

LocalTime normalizedLocal(const LocalTime& local) {
  icu::Calendar& calendar = calendarFor(std::string("UTC"));
  setFields(calendar, local);
  UErrorCode status = U_ZERO_ERROR;
  calendar.getTime(status);  // resolves the lenient fields
  return fieldsOf(calendar, local.isDate);
}

LocalTime addLocalDays(const LocalTime& local, int days) {
  LocalTime moved = local;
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
  if (text.size() != 16 || text.back() != 'Z') return std::nullopt;
  auto local = localFromText(text.substr(0, 15));
  if (!local) return std::nullopt;
  return instantOfLocal(*local, std::string("UTC"));
}

}  // namespace relay
