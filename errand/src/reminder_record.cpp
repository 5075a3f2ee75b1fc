/*
 * Writes reminders and their parts as JSON objects through JsonWriter. A reminder record embeds
 * its list as a "calendar" object. That object is looked up in the store, or prebuilt once and
 * copied in as a fragment, or made by unknownList when the list is gone. The store overload looks
 * up the list and takes the current time. The Calendar overload builds the list object and passes
 * it to the fragment overload, which writes every key. Optional parts are written only when set.
 */
#include "relay/errand/reminder_record.hpp"

#include <array>
#include <chrono>
#include <utility>

#include "relay/colour_text.hpp"
#include "relay/date_text.hpp"
#include "relay/recurrence_names.hpp"
#include "relay/system_calendar.hpp"

namespace relay::errand {
namespace {

// Stands in for a list the store no longer knows, so that the record keeps its
// "calendar" object and the answer still names where the reminder was.
Calendar unknownList(const Reminder& reminder) {
  // Only the id comes from the reminder, and it is empty when the reminder has none. The title
  // stays at its default and the list is marked read-only.
  Calendar list;
  list.id = reminder.calendarId.value_or("");
  list.type = EntityType::reminder;
  list.allowsModifications = false;
  return list;
}

}  // namespace

// Writes members without opening an object, so mapReminderList can add isDefault to the same
// object. Keys go in alphabetical order, as in the other writers here. A missing source is
// reported as "Local".
void writeListMembers(JsonWriter& out, const Calendar& list) {
  out.key("allowsModifications").boolean(list.allowsModifications);
  out.key("color").string(hexColor(list.color));
  out.key("id").string(list.id);
  out.key("source").string(list.source ? std::string_view(list.source->title) : "Local");
  out.key("title").string(list.title);
}

void mapListObject(JsonWriter& out, const Calendar& list) {
  out.beginObject();
  writeListMembers(out, list);
  out.endObject();
}

void mapAlarm(JsonWriter& out, const Alarm& alarm) {
  out.beginObject();
  if (alarm.absoluteDate) out.key("date").string(isoText(*alarm.absoluteDate).view());
  out.key("relativeOffset").number(alarm.relativeOffset);
  out.endObject();
}

void mapDueDateComponents(JsonWriter& out, const DateComponents& components) {
  // Pointers to the optional fields let one loop write the set ones in this order and skip the
  // rest. Values are not range-checked.
  const std::array<std::pair<JsonKey, const std::optional<int64_t>*>, 6> fields{{
      {JsonKey("year"), &components.year},
      {JsonKey("month"), &components.month},
      {JsonKey("day"), &components.day},
      {JsonKey("hour"), &components.hour},
      {JsonKey("minute"), &components.minute},
      {JsonKey("second"), &components.second},
  }};
  out.beginObject();
  for (const auto& [key, value] : fields)
    if (*value) out.key(key).integer(**value);
  if (components.timeZone) out.key("timeZone").string(*components.timeZone);
  out.endObject();
}

// A frequency with no known name, such as 7 or -1, is reported as daily.
std::string frequencyNameOrDaily(Frequency frequency) {
  return std::string(findFrequencyName(frequency).value_or("daily"));
}

std::optional<std::string> weekdayCode(Weekday weekday) {
  if (const auto code = findWeekdayCode(weekday)) return std::string(*code);
  return std::nullopt;
}

// A present but empty day list still writes an empty array, and days whose weekday has no code are
// dropped. An occurrence count of 0 or less writes no occurrenceCount.
void mapReminderRecurrence(JsonWriter& out, const RecurrenceRule& rule) {
  out.beginObject();
  if (rule.daysOfTheWeek) {
    out.key("daysOfWeek").beginArray();
    for (const auto& day : *rule.daysOfTheWeek)
      if (auto code = weekdayCode(day.dayOfWeek)) out.string(*code);
    out.endArray();
  }
  if (rule.end && rule.end->endDate) out.key("endDate").string(isoText(*rule.end->endDate).view());
  out.key("frequency").string(frequencyNameOrDaily(rule.frequency));
  out.key("interval").integer(rule.interval);
  if (rule.end && rule.end->occurrenceCount > 0)
    out.key("occurrenceCount").integer(rule.end->occurrenceCount);
  out.endObject();
}

void mapReminder(JsonWriter& out, const Reminder& reminder, const std::optional<Calendar>& list,
                 Instant now) {
  JsonWriter listObject;
  // Builds a fresh list object on every call; runListAction skips this for the lists it prebuilt.
  mapListObject(listObject, list ? *list : unknownList(reminder));
  mapReminder(out, reminder, listObject, now);
}

// listObject is copied in as the calendar value, so it must hold one complete object of the kind
// mapListObject writes.
void mapReminder(JsonWriter& out, const Reminder& reminder, const JsonWriter& listObject,
                 Instant now) {
  out.beginObject();
  out.key("alarms").beginArray();
  for (const auto& alarm : reminder.alarms) mapAlarm(out, alarm);
  out.endArray();
  out.key("calendar").fragment(listObject);
  out.key("completed").boolean(reminder.completed);
  if (reminder.completionDate)
    out.key("completionDate").string(isoText(*reminder.completionDate).view());
  // A reminder without a creation date gets the caller's now.
  out.key("creationDate").string(isoText(reminder.creationDate.value_or(now)).view());
  if (reminder.dueDateComponents) {
    // dueDateComponents is written whenever present, but dueDate only when the components yield an
    // instant.
    if (auto instant = instantFromComponents(*reminder.dueDateComponents))
      out.key("dueDate").string(isoText(*instant).view());
    out.key("dueDateComponents");
    mapDueDateComponents(out, *reminder.dueDateComponents);
  }
  out.key("hasAlarms").boolean(reminder.hasAlarms());
  out.key("hasRecurrenceRules").boolean(reminder.hasRecurrenceRules());
  out.key("id").string(reminder.id);
  if (reminder.lastModifiedDate)
    out.key("lastModifiedDate").string(isoText(*reminder.lastModifiedDate).view());
  // Empty notes are left out; notes of whitespace are kept.
  if (reminder.notes && !reminder.notes->empty()) out.key("notes").string(*reminder.notes);
  out.key("priority").integer(reminder.priority);
  if (reminder.hasRecurrenceRules()) {
    out.key("recurrenceRule");
    // Only the first rule is described, however many the reminder has.
    mapReminderRecurrence(out, reminder.recurrenceRules.front());
  }
  out.key("title").string(reminder.title ? std::string_view(*reminder.title) : "");
  out.endObject();
}

// Uses the current time, so the record of a reminder without a creation date depends on when this
// runs.
void mapReminder(JsonWriter& out, const Reminder& reminder, Store& store) {
  std::optional<Calendar> list;
  if (reminder.calendarId) list = store.calendarWithIdentifier(*reminder.calendarId);
  mapReminder(out, reminder, list, currentInstant());
}

}  // namespace relay::errand
