// One VTODO against our Reminder value, and the compact texts of the decoded
// columns that let a fetch read every reminder without parsing iCalendar.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>

#include "relay/store.hpp"

namespace relay {

// Due-date components as the store keeps them: out-of-range fields rolled
// over (2025-13-40 is 2026-02-09), which fields are set kept. Throws
// StoreError for a zone name that is not known.
DateComponents normalizedDue(const DateComponents& due);

// Writes the values of `reminder` into `todo`. Creation and modification
// dates are the store's: `created` is kept from the stored item (or now for
// a new one), LAST-MODIFIED is `now`.
void writeReminder(icalcomponent* todo, const Reminder& reminder, Instant created, Instant now);

// The reminder that `todo` holds; no id and no list.
Reminder reminderOf(icalcomponent* todo);

std::string compactDue(const DateComponents& due);
std::optional<DateComponents> dueFromCompact(const std::string& text);
std::string compactAlarms(const std::vector<Alarm>& alarms);
std::vector<Alarm> alarmsFromCompact(const std::string& text);
std::string compactRules(const std::vector<RecurrenceRule>& rules);
std::vector<RecurrenceRule> rulesFromCompact(const std::string& text);

}  // namespace relay
