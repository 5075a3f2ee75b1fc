// The reminder record and the smaller records nested in it: the list object
// under "calendar", alarm records, due-date components and the recurrence
// record of the first rule. Pure descriptions; nothing here changes the store.
#pragma once

#include "relay/civil_time.hpp"

#include <optional>
#include <string>

#include "relay/json_writer.hpp"
#include "relay/store.hpp"

namespace relay::errand {

// "id", "title", "color", "source" ("Local" without a source) and
// "allowsModifications" of a reminder list, as an object.
void mapListObject(JsonWriter& out, const Calendar& list);
// The same members without the braces, for records that add their own.
void writeListMembers(JsonWriter& out, const Calendar& list);

// "relativeOffset" always, "date" when the alarm has an absolute date.
void mapAlarm(JsonWriter& out, const Alarm& alarm);

// Each set field of year ... second under its own key, then "timeZone".
void mapDueDateComponents(JsonWriter& out, const DateComponents& components);

// "daily", "weekly", "monthly", "yearly"; any other raw value reads "daily".
std::string frequencyNameOrDaily(Frequency frequency);
// "SU" (1) ... "SA" (7); absent for any other raw value.
std::optional<std::string> weekdayCode(Weekday weekday);

// The recurrence record of one rule: "frequency", "interval", and "endDate",
// "occurrenceCount", "daysOfWeek" when the rule carries them.
void mapReminderRecurrence(JsonWriter& out, const RecurrenceRule& rule);

// The reminder record. `list` is the reminder's list; should it be unknown
// (removed meanwhile), the "calendar" object still appears, built from the
// reminder's list identifier alone. `now` stands in for a missing creation
// date.
void mapReminder(JsonWriter& out, const Reminder& reminder, const std::optional<Calendar>& list,
                 Instant now);

// The same with the "calendar" object already written (mapListObject of the
// reminder's list), so that a caller mapping many reminders writes each
// list's object once.
void mapReminder(JsonWriter& out, const Reminder& reminder, const JsonWriter& listObject,
                 Instant now);

// The same, with the list looked up in `store` and the current instant.
void mapReminder(JsonWriter& out, const Reminder& reminder, Store& store);

}  // namespace relay::errand
