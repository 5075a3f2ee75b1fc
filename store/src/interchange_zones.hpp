// Time zones of iCalendar text from elsewhere and for export: which tz
// database zone a file's TZID stands for, and the VTIMEZONE of a zone.
#pragma once

#include <libical/ical.h>

#include <functional>
#include <optional>
#include <string>

namespace relay {

// The tz database zone that the TZID `tzid` of the VCALENDAR `calendar`
// stands for, in this order: the name itself; a known name at the end of a
// path ("/mozilla.org/20050126_1/Europe/Berlin"); when the calendar defines
// the TZID with a VTIMEZONE, the zone whose transitions are the same from
// `fromYear` to `toYear` (its X-LIC-LOCATION, the zone of a Windows name, the
// path's tail and the reference zone of its metazone preferred, then
// canonical zones of the same standard offset); without a VTIMEZONE, the
// zone of a Windows zone name ("W. Europe Standard Time"). Absent when none.
std::optional<std::string> tzNameFor(icalcomponent* calendar, const std::string& tzid, int fromYear,
                                     int toYear);

// Removes from `calendar` every VTIMEZONE without a TZID or without what RFC
// 5545 requires of its observances (DTSTART, TZOFFSETFROM, TZOFFSETTO):
// libical and ICU both read null pointers on such a definition. `tell` names
// each one left out; the times that named it then read as an unknown zone.
void dropUnusableZones(icalcomponent* calendar,
                       const std::function<void(const std::string&)>& tell);

// A new VTIMEZONE for the tz database zone `name` with TZID `name`
// (libical's built-in definition, else ICU's); null when neither knows it.
icalcomponent* newZoneDefinition(const std::string& name);

}  // namespace relay
