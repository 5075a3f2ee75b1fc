// One VEVENT against our Event value: the fields a component holds, the
// instants of an occurrence, and writing an Event back into a component.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>

#include "ical.hpp"
#include "relay/store.hpp"

namespace relay {

// What one VEVENT says, before expansion: a series master's shared values or
// an override's own. `end` is always set: from DTEND, else from DURATION,
// else one day for a DATE start and zero length otherwise (RFC 5545).
struct EventFields {
  std::optional<std::string> title, location, notes, url;
  ical::ZonedTime start;
  ical::ZonedTime end;
  Availability availability = 0;  // as stored; busy when the component is silent
  bool operator==(const EventFields&) const = default;
};

EventFields fieldsOf(icalcomponent* event);

struct Timing {
  Instant start;
  Instant end;
};

// The instants of an event with these fields. An all-day event runs from
// 00:00:00 of its first day to 23:59:59 of its last day in the system zone
// (iCalendar's DTEND of a DATE event is the exclusive next day).
Timing timingOf(const EventFields& fields);
// The same for the occurrence of a series starting at `original`, a
// wall-clock time in the form of the series' DTSTART; it keeps the master's
// length (exact seconds for timed events, whole days for all-day ones).
Timing timingAt(const EventFields& master, const LocalTime& original);

// The Event of one occurrence. `supportsAvailability` false reads -1.
Event eventOf(const EventFields& fields, const Timing& timing, bool supportsAvailability);

// Writes the values of `event` into `component` (SUMMARY, LOCATION,
// DESCRIPTION, URL, DTSTART/DTEND, TRANSP and BUSYSTATUS). The caller has
// checked that both dates are present. Throws StoreError for a time zone name
// that is not known. Availability -1 leaves what the component says.
void writeEvent(icalcomponent* component, const Event& event);

// Start and end of `event` in the form writeEvent stores them.
ical::ZonedTime storedStart(const Event& event);

}  // namespace relay
