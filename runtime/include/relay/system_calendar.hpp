// The system's current calendar and time zone (TZ or /etc/localtime, as ICU
// reads them): calendar-day arithmetic and date components.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "relay/store.hpp"

namespace relay {

// The instant moved by `days` calendar days in the system zone, wall-clock
// time kept (not a multiple of 24 h across a daylight-saving change).
// Absent when it cannot be computed.
std::optional<Instant> addDays(Instant instant, int days);

// Year, month, day, hour, minute and second of the instant in the system
// zone; no time zone and nothing else set.
DateComponents dueComponentsOf(Instant instant);

// The instant the components name: unset fields take the calendar's defaults
// (a day alone is the start of that day); the components' own zone when they
// carry one, else the system zone. Out-of-range fields roll over
// (month 13 is January of the next year). Absent when it cannot be computed.
std::optional<Instant> instantFromComponents(const DateComponents& components);

// The system zone's tz database name, e.g. "Europe/Berlin"; absent when ICU
// cannot name it (no TZ and no /etc/localtime, or a name it does not know:
// ICU then says "Etc/Unknown", which is no tz database name).
std::optional<std::string> knownSystemTimeZone();
// The same, with such a system counting as UTC.
std::string systemTimeZoneName();

// Whether a time zone with this tz database name exists.
bool isKnownTimeZone(std::string_view name);

}  // namespace relay
