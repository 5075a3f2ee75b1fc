// Owning handles and small helpers over libical. Every string that libical
// lends from its ring buffer is copied here at once; callers get std::string.
#pragma once

#include <libical/ical.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "local_time.hpp"

namespace relay::ical {

struct ComponentFree {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// A wall-clock time as an iCalendar value carries it: with a tz database
// zone, "UTC" for a value written with Z, or none (floating, or a DATE).
struct ZonedTime {
  LocalTime local;
  std::optional<std::string> zone;
  bool operator==(const ZonedTime&) const = default;
};

// The instant of a value: DATEs and floating times in the system zone.
Instant instantOf(const ZonedTime& time);

// Parses iCalendar text; throws StoreError when it does not parse.
ComponentPtr parse(const std::string& text);
// The component serialised (CRLF line ends, folded).
std::string textOf(icalcomponent* component);

// Sub-components of `kind`, in order (the pointers stay owned by `parent`).
std::vector<icalcomponent*> children(icalcomponent* parent, icalcomponent_kind kind);
std::vector<icalproperty*> properties(icalcomponent* component, icalproperty_kind kind);

// The text as the store keeps it. iCalendar TEXT values cannot carry
// backspace, form feed or carriage return (libical's writer drops them), so
// they are removed before anything is written: the decoded columns and the
// iCalendar text then always agree, and an answer never shows a text that a
// later read would not give back.
std::optional<std::string> storableText(const std::optional<std::string>& text);

std::optional<std::string> text(icalcomponent* component, icalproperty_kind kind);
// Replaces every `kind` property by one holding `value`, or none when absent.
void setText(icalcomponent* component, icalproperty_kind kind,
             const std::optional<std::string>& value);
void removeAll(icalcomponent* component, icalproperty_kind kind);

std::optional<std::string> xText(icalcomponent* component, const std::string& name);
void setXText(icalcomponent* component, const std::string& name,
              const std::optional<std::string>& value);

// Date and date-time properties (DTSTART, DTEND, DUE, RECURRENCE-ID, EXDATE,
// COMPLETED, ...), with their TZID.
ZonedTime timeOf(icalproperty* property);
std::optional<ZonedTime> time(icalcomponent* component, icalproperty_kind kind);
icalproperty* newTimeProperty(icalproperty_kind kind, const ZonedTime& time);
void setTime(icalcomponent* component, icalproperty_kind kind,
             const std::optional<ZonedTime>& time);
// A UTC DATE-TIME value of `instant` (CREATED, LAST-MODIFIED, COMPLETED).
ZonedTime utcTime(Instant instant);

}  // namespace relay::ical
