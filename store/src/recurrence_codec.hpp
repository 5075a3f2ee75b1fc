// Recurrence rules: our value type against iCalendar RRULE properties.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>

#include "ical.hpp"
#include "relay/store.hpp"

namespace relay {

// Throws StoreError naming the first value outside iCalendar's ranges
// ("The recurrence rule's month 13 is out of range (1 to 12).") or beyond
// what libical holds: a COUNT above 2^31-1, a list longer than its array,
// an end outside the years 1 to 9999.
void validateRule(const RecurrenceRule& rule);

// How UNTIL is written: RFC 5545 wants it in the form of DTSTART (a DATE for
// all-day series, floating for floating ones, UTC otherwise).
enum class UntilForm { date, floating, utc };
UntilForm untilFormOf(const ical::ZonedTime& start);

// The RRULE value text ("FREQ=WEEKLY;BYDAY=MO,-1FR;WKST=SU") of a validated rule.
std::string ruleText(const RecurrenceRule& rule, UntilForm form);

// An RRULE property for a validated rule. libical does not write WKST=MO
// (Monday is iCalendar's default), so an explicit Monday is kept in a
// parameter of ours and read back by `ruleOf`; so is the exact end when
// UNTIL in `form` cannot write it (a DATE has no time of day, and no form
// has milliseconds).
icalproperty* newRuleProperty(const RecurrenceRule& rule, UntilForm form);

// The rule of an RRULE property; `start` is the series' DTSTART (or a due
// date), which gives a floating UNTIL its zone.
RecurrenceRule ruleOf(icalproperty* property, const ical::ZonedTime& start);
RecurrenceRule ruleOf(const icalrecurrencetype& recurrence, bool mondayGiven,
                      const ical::ZonedTime& start);

// Compact text of a rule for the reminders' decoded columns, and back.
std::string compactRule(const RecurrenceRule& rule);
std::optional<RecurrenceRule> ruleFromCompact(const std::string& text);

}  // namespace relay
