// The reminder record and the smaller records nested in it: the list object
// under "calendar", alarm records, due-date components and the recurrence
// record of the first rule. Pure descriptions; nothing here changes the store.
#pragma once

#include <optional>
#include <string>

#include "relay/json.hpp"
#include "relay/store.hpp"

namespace relay::errand {

// The current instant, at the store's millisecond precision.
Instant currentInstant();

// "id", "title", "color", "source" ("Local" without a source) and
// "allowsModifications" of a reminder list.
Json mapListObject(const Calendar& list);

// "relativeOffset" always, "date" when the alarm has an absolute date.
Json mapAlarm(const Alarm& alarm);

// Each set field of year ... second under its own key, then "timeZone".
Json mapDueDateComponents(const DateComponents& components);

// "daily", "weekly", "monthly", "yearly"; any other raw value reads "daily".
std::string frequencyName(Frequency frequency);
// "SU" (1) ... "SA" (7); absent for any other raw value.
std::optional<std::string> weekdayCode(Weekday weekday);

// The recurrence record of one rule: "frequency", "interval", and "endDate",
// "occurrenceCount", "daysOfWeek" when the rule carries them.
Json mapReminderRecurrence(const RecurrenceRule& rule);

// The reminder record. `list` is the reminder's list; should it be unknown
// (removed meanwhile), the "calendar" object still appears, built from the
// reminder's list identifier alone. `now` stands in for a missing creation
// date.
Json mapReminder(const Reminder& reminder, const std::optional<Calendar>& list, Instant now);

// The same with the "calendar" object already built (mapListObject of the
// reminder's list), so that a caller mapping many reminders builds each
// list's object once.
Json mapReminder(const Reminder& reminder, Json listObject, Instant now);

// The same, with the list looked up in `store` and the current instant.
Json mapReminder(const Reminder& reminder, Store& store);

}  // namespace relay::errand
