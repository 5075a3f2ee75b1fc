// Owning handles and small helpers over libical (parsing, properties, values
// and times). Every string that libical lends from its ring buffer is copied
// here at once; callers get std::string.
#pragma once

#include <libical/ical.h>

#include <chrono>
#include <functional>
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

// Where a reminder keeps a priority that PRIORITY (0 to 9) cannot hold.
inline constexpr const char* kPriorityProperty = "X-RELAY-PRIORITY";

// Parses iCalendar text; throws StoreError when it does not parse. Two
// things libical's parser would lose are kept: the blanks at either end of
// a TEXT, URI or X- value, and such a value when it is empty (it trims the
// blanks and drops the property), and a
// VTODO's PRIORITY beyond 32 bits (it wraps), which becomes a
// kPriorityProperty; one beyond 64 bits is refused with a StoreError.
ComponentPtr parse(const std::string& text);
// Both leave out blank lines and lines that cannot be content lines (no ':',
// an END without its BEGIN); this one tells each in `notes` ("line 12: ...").
// libical's own messages are not shown.
ComponentPtr parse(const std::string& text, std::vector<std::string>* notes);
// Removes the X-LIC-ERROR properties that libical's parser wrote into
// `component` and its sub-components in place of properties it could not
// read, telling each one in plain words ("the RRULE value ... cannot be read").
void removeParseErrors(icalcomponent* component,
                       const std::function<void(const std::string&)>& tell);
// The component serialised (CRLF line ends, folded).
std::string textOf(icalcomponent* component);

// Sub-components of `kind`, in order (the pointers stay owned by `parent`).
std::vector<icalcomponent*> children(icalcomponent* parent, icalcomponent_kind kind);
std::vector<icalproperty*> properties(icalcomponent* component, icalproperty_kind kind);

// The text as the store keeps it. iCalendar TEXT values cannot carry
// backspace, form feed or carriage return (libical's writer drops them), nor
// NUL (libical takes C strings, which would end there), so these are removed
// before anything is written: the decoded columns and the iCalendar text then
// always agree, and an answer never shows a text that a later read would not
// give back. Everything else is kept as given, blanks at either end too.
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

// Whether iCalendar's four-digit years can write this year (1 to 9999).
bool holdsYear(int year);
// A DATE or DATE-TIME value of `time`. Made from its text: libical's
// constructors from numbers turn every year after 3000 into a null time.
// Throws StoreError for a year that holdsYear refuses.
icalvalue* newTimeValue(const ZonedTime& time);
icalproperty* newTimeProperty(icalproperty_kind kind, const ZonedTime& time);
void setTime(icalcomponent* component, icalproperty_kind kind,
             const std::optional<ZonedTime>& time);
// A UTC DATE-TIME value of `instant` (CREATED, LAST-MODIFIED, COMPLETED),
// to the second before it.
ZonedTime utcTime(Instant instant);
// A property of `kind` holding the UTC DATE-TIME of `instant` (COMPLETED, an
// absolute TRIGGER) to the millisecond: the milliseconds that DATE-TIME
// cannot write are kept in a parameter of ours. Throws StoreError for a year
// that holdsYear refuses.
icalproperty* newInstantProperty(icalproperty_kind kind, Instant instant);
// The milliseconds (0 to 999) that newInstantProperty kept beside the
// seconds of `property`'s value.
std::chrono::milliseconds keptMilliseconds(icalproperty* property);

}  // namespace relay::ical
