/*
 * Converts a Reminder to and from a VTODO, and to and from the compact texts of the decoded
 * columns. writeReminder checks the dates first, then replaces each property it writes, so that
 * writing again over a stored item never duplicates them. Values iCalendar cannot hold go into X-
 * properties: a priority outside 0 to 9, a due day that is incomplete or outside the years 1 to
 * 9999, and a fractional alarm offset. reminderOf prefers those X- properties over the standard
 * ones. The compact forms are delimiter-separated texts: the due date as "fields|zone", alarms
 * joined by ";", and rules joined by newlines through compactRule.
 */
#include "reminder_codec.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ical.hpp"
#include "local_time.hpp"
#include "recurrence_codec.hpp"

namespace relay {
namespace {

using std::chrono::milliseconds;

// PRIORITY holds 0 to 9; any other integer is kept in a property of ours.
constexpr const char* kPriority = ical::kPriorityProperty;
// Due components that no DUE can hold (a day without year, month or day).
constexpr const char* kDueComponents = "X-RELAY-DUE";
// The exact relative offset of an alarm whose TRIGGER rounds it.
constexpr const char* kAlarmOffset = "X-RELAY-OFFSET";

// The fields are optionals, so a field set to zero counts. A due of 00:00:00 therefore has a time,
// while a due with no time fields is date-only.
bool hasDay(const DateComponents& due) { return due.year && due.month && due.day; }
bool hasTime(const DateComponents& due) { return due.hour || due.minute || due.second; }

// Requires hasDay, because year, month and day are dereferenced. Unset time fields become 0, and
// the time is a DATE only when none of them is set.
LocalTime localOfDue(const DateComponents& due) {
  LocalTime local;
  local.year = static_cast<int>(*due.year);
  local.month = static_cast<int>(*due.month);
  local.day = static_cast<int>(*due.day);
  local.isDate = !hasTime(due);
  local.hour = static_cast<int>(due.hour.value_or(0));
  local.minute = static_cast<int>(due.minute.value_or(0));
  local.second = static_cast<int>(due.second.value_or(0));
  return local;
}

// A DATE time yields only year, month and day. The zone is kept only with a time of day, so an
// all-day due reads back without a zone.
DateComponents dueOfTime(const ical::ZonedTime& time) {
  DateComponents due;
  due.year = time.local.year;
  due.month = time.local.month;
  due.day = time.local.day;
  if (!time.local.isDate) {
    due.hour = time.local.hour;
    due.minute = time.local.minute;
    due.second = time.local.second;
    due.timeZone = time.zone;
  }
  return due;
}

// Keeps each field within ±999999, which stays well inside int for the static_casts in localOfDue.
// An unset field passes.
bool fitsInt(const std::optional<int64_t>& value) {
  return !value || (*value > -1000000 && *value < 1000000);
}

// An unset field becomes an empty string, so the compact text tells "not set" apart from 0.
std::string field(const std::optional<int64_t>& value) {
  return value ? std::to_string(*value) : std::string();
}

void writeAlarms(icalcomponent* todo, const std::vector<Alarm>& alarms) {
  for (icalcomponent* alarm : ical::children(todo, ICAL_VALARM_COMPONENT)) {
    icalcomponent_remove_component(todo, alarm);
    icalcomponent_free(alarm);
  }
  for (const auto& alarm : alarms) {
    icalcomponent* component = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(component, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(component, icalproperty_new_description("Reminder"));
    icaltriggertype trigger{};
    if (alarm.absoluteDate) {
      // A DATE-TIME value: libical's TRIGGER value turns every year after
      // 3000 into a null time.
      icalcomponent_add_property(
          component, ical::newInstantProperty(ICAL_TRIGGER_PROPERTY, *alarm.absoluteDate));
    } else {
      // A null time marks the trigger as relative. The duration is in whole seconds, rounded half
      // away from zero: an offset of -90.5 becomes -91, and the exact "-90.5" is kept in
      // X-RELAY-OFFSET. %.17g prints enough digits to read the same double back.
      trigger.time = icaltime_null_time();
      trigger.duration =
          icaldurationtype_from_int(static_cast<int>(std::lround(alarm.relativeOffset)));
      if (alarm.relativeOffset != std::round(alarm.relativeOffset)) {
        char exact[40];
        std::snprintf(exact, sizeof exact, "%.17g", alarm.relativeOffset);
        ical::setXText(component, kAlarmOffset, std::string(exact));
      }
      icalcomponent_add_property(component, icalproperty_new_trigger(trigger));
    }
    icalcomponent_add_component(todo, component);
  }
}

// A VALARM without a TRIGGER is skipped. A relative alarm takes its whole-second duration,
// replaced by the exact offset when X-RELAY-OFFSET is present.
std::vector<Alarm> alarmsOf(icalcomponent* todo) {
  std::vector<Alarm> out;
  for (icalcomponent* component : ical::children(todo, ICAL_VALARM_COMPONENT)) {
    icalproperty* property = icalcomponent_get_first_property(component, ICAL_TRIGGER_PROPERTY);
    if (!property) continue;
    icaltriggertype trigger = icalproperty_get_trigger(property);
    Alarm alarm;
    if (!icaltime_is_null_time(trigger.time)) {
      // UTC, and so is a floating TRIGGER (RFC 5545 allows only UTC).
      LocalTime local{trigger.time.year,
                      trigger.time.month,
                      trigger.time.day,
                      trigger.time.hour,
                      trigger.time.minute,
                      trigger.time.second,
                      false};
      // Milliseconds kept beside the TRIGGER are added back to the whole-second UTC time.
      alarm.absoluteDate =
          instantOfLocal(local, std::string("UTC")) + ical::keptMilliseconds(property);
    } else {
      alarm.relativeOffset = icaldurationtype_as_int(trigger.duration);
      if (auto exact = ical::xText(component, kAlarmOffset))
        alarm.relativeOffset = std::strtod(exact->c_str(), nullptr);
    }
    out.push_back(alarm);
  }
  return out;
}

// Throws the StoreError of a date that iCalendar cannot write.
void checkReminderDates(const Reminder& reminder) {
  auto holds = [](Instant instant) {
    return ical::holdsYear(localOfInstant(instant, std::string("UTC")).year);
  };
  if (reminder.completed && reminder.completionDate && !holds(*reminder.completionDate))
    throw StoreError(
        "The reminder's completion date is outside the years 1 to 9999 that the calendar store "
        "can keep.");
  for (const auto& alarm : reminder.alarms) {
    if (alarm.absoluteDate && !holds(*alarm.absoluteDate))
      throw StoreError(
          "The reminder's alarm date is outside the years 1 to 9999 that the calendar store can "
          "keep.");
  }
}

}  // namespace

// The zone is checked first, so an unknown zone throws even for a due date that is otherwise left
// as given. A due without a full day, or with any field beyond ±999999, is returned unchanged.
DateComponents normalizedDue(const DateComponents& due) {
  if (due.timeZone && *due.timeZone != "UTC" && !isKnownTimeZone(*due.timeZone))
    throw StoreError("The time zone \"" + *due.timeZone + "\" is not known.");
  if (!hasDay(due) || !fitsInt(due.year) || !fitsInt(due.month) || !fitsInt(due.day) ||
      !fitsInt(due.hour) || !fitsInt(due.minute) || !fitsInt(due.second))
    return due;
  LocalTime local = normalizedLocal(localOfDue(due));
  DateComponents out = due;
  out.year = local.year;
  out.month = local.month;
  out.day = local.day;
  // A time field is set in the result if it was set before or the rollover made it non-zero. For
  // example, minute 90 with no hour gives hour 1 and minute 30.
  if (due.hour || local.hour) out.hour = local.hour;
  if (due.minute || local.minute) out.minute = local.minute;
  if (due.second || local.second) out.second = local.second;
  return out;
}

void writeReminder(icalcomponent* todo, const Reminder& reminder, Instant created, Instant now) {
  checkReminderDates(reminder);
  ical::setText(todo, ICAL_SUMMARY_PROPERTY, ical::storableText(reminder.title));
  ical::setText(todo, ICAL_DESCRIPTION_PROPERTY, ical::storableText(reminder.notes));
  // Both the standard and the X- forms of the priority are cleared, so exactly one of them holds
  // the new value.
  ical::removeAll(todo, ICAL_PRIORITY_PROPERTY);
  ical::setXText(todo, kPriority, std::nullopt);
  if (reminder.priority >= 0 && reminder.priority <= 9)
    icalcomponent_add_property(todo,
                               icalproperty_new_priority(static_cast<int>(reminder.priority)));
  else
    ical::setXText(todo, kPriority, std::to_string(reminder.priority));
  ical::removeAll(todo, ICAL_STATUS_PROPERTY);
  icalcomponent_add_property(todo,
                             icalproperty_new_status(reminder.completed ? ICAL_STATUS_COMPLETED
                                                                        : ICAL_STATUS_NEEDSACTION));
  ical::removeAll(todo, ICAL_COMPLETED_PROPERTY);
  // A completed reminder without a completion date is stamped with `now`.
  if (reminder.completed)
    icalcomponent_add_property(
        todo,
        ical::newInstantProperty(ICAL_COMPLETED_PROPERTY, reminder.completionDate.value_or(now)));
  ical::setTime(todo, ICAL_CREATED_PROPERTY, ical::utcTime(created));
  ical::setTime(todo, ICAL_LASTMODIFIED_PROPERTY, ical::utcTime(now));
  ical::setTime(todo, ICAL_DTSTAMP_PROPERTY, ical::utcTime(now));

  std::optional<ical::ZonedTime> dueTime;
  // Cleared on every write, so a due that fits DUE again no longer reads back from stale
  // components.
  ical::setXText(todo, kDueComponents, std::nullopt);
  if (reminder.dueDateComponents) {
    DateComponents due = normalizedDue(*reminder.dueDateComponents);
    // A day that DUE cannot write (a year before 1 or after 9999) is kept
    // in the components' own form.
    if (hasDay(due) && fitsInt(due.year) && ical::holdsYear(static_cast<int>(*due.year))) {
      // A date-only due is written without a zone, as a DATE.
      dueTime = ical::ZonedTime{localOfDue(due), hasTime(due) ? due.timeZone : std::nullopt};
    } else {
      ical::setXText(todo, kDueComponents, compactDue(due));
    }
  }
  ical::setTime(todo, ICAL_DUE_PROPERTY, dueTime);

  writeAlarms(todo, reminder.alarms);
  ical::removeAll(todo, ICAL_RRULE_PROPERTY);
  // UNTIL takes the form of DUE; with no DUE it is written in UTC.
  UntilForm form = dueTime ? untilFormOf(*dueTime) : UntilForm::utc;
  for (const auto& rule : reminder.recurrenceRules)
    icalcomponent_add_property(todo, newRuleProperty(rule, form));
}

Reminder reminderOf(icalcomponent* todo) {
  Reminder reminder;
  reminder.title = ical::text(todo, ICAL_SUMMARY_PROPERTY);
  reminder.notes = ical::text(todo, ICAL_DESCRIPTION_PROPERTY);
  // The exact priority from the X- property wins over PRIORITY.
  if (auto raw = ical::xText(todo, kPriority)) {
    reminder.priority = std::strtoll(raw->c_str(), nullptr, 10);
  } else if (icalproperty* priority =
                 icalcomponent_get_first_property(todo, ICAL_PRIORITY_PROPERTY)) {
    reminder.priority = icalproperty_get_priority(priority);
  }
  icalproperty* status = icalcomponent_get_first_property(todo, ICAL_STATUS_PROPERTY);
  icalproperty* completed = icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY);
  // STATUS decides when it is present; otherwise a COMPLETED property alone marks the reminder
  // done.
  reminder.completed = (status && icalproperty_get_status(status) == ICAL_STATUS_COMPLETED) ||
                       (!status && completed);
  if (reminder.completed && completed)
    reminder.completionDate =
        ical::instantOf(ical::timeOf(completed)) + ical::keptMilliseconds(completed);
  if (auto created = ical::time(todo, ICAL_CREATED_PROPERTY))
    reminder.creationDate = ical::instantOf(*created);
  if (auto modified = ical::time(todo, ICAL_LASTMODIFIED_PROPERTY))
    reminder.lastModifiedDate = ical::instantOf(*modified);
  // X-RELAY-DUE wins over DUE. A value without "|" gives nullopt, which leaves the due unset.
  if (auto raw = ical::xText(todo, kDueComponents)) {
    reminder.dueDateComponents = dueFromCompact(*raw);
  } else if (auto due = ical::time(todo, ICAL_DUE_PROPERTY)) {
    reminder.dueDateComponents = dueOfTime(*due);
  }
  reminder.alarms = alarmsOf(todo);
  // Without a DUE, ruleOf gets a default-constructed start.
  ical::ZonedTime start;
  if (auto due = ical::time(todo, ICAL_DUE_PROPERTY)) start = *due;
  for (icalproperty* property : ical::properties(todo, ICAL_RRULE_PROPERTY))
    reminder.recurrenceRules.push_back(ruleOf(property, start));
  return reminder;
}

// "year,month,day,hour,minute,second|zone", unset fields empty.
std::string compactDue(const DateComponents& due) {
  return field(due.year) + "," + field(due.month) + "," + field(due.day) + "," + field(due.hour) +
         "," + field(due.minute) + "," + field(due.second) + "|" + due.timeZone.value_or("");
}

// Tracing "2025,6,1,,,|": the first three fields parse. At each following comma strtoll reads no
// digits, so next equals at and the slot stays unset. The loop ends once `at` passes the bar, and
// nothing after the bar leaves the zone unset.
std::optional<DateComponents> dueFromCompact(const std::string& text) {
  auto bar = text.find('|');
  if (bar == std::string::npos) return std::nullopt;
  DateComponents due;
  std::optional<int64_t>* fields[] = {&due.year, &due.month,  &due.day,
                                      &due.hour, &due.minute, &due.second};
  const char* at = text.c_str();
  const char* stop = at + bar;
  for (auto* slot : fields) {
    if (at > stop) break;
    char* next = nullptr;
    long long value = std::strtoll(at, &next, 10);
    if (next != at) *slot = value;
    at = next + 1;  // past the "," (or the "|" after the last field)
  }
  if (bar + 1 < text.size()) due.timeZone = text.substr(bar + 1);
  return due;
}

// "offset" or "offset@ms" per alarm, separated by ";".
std::string compactAlarms(const std::vector<Alarm>& alarms) {
  std::string out;
  for (const auto& alarm : alarms) {
    if (!out.empty()) out += ";";
    char offset[40];
    std::snprintf(offset, sizeof offset, "%.17g", alarm.relativeOffset);
    out += offset;
    if (alarm.absoluteDate)
      out += "@" + std::to_string(alarm.absoluteDate->time_since_epoch().count());
  }
  return out;
}

// Empty text gives no alarms. Reading stops after the first entry that is not followed by ";".
std::vector<Alarm> alarmsFromCompact(const std::string& text) {
  std::vector<Alarm> out;
  const char* at = text.c_str();
  const char* stop = at + text.size();
  while (at < stop) {
    Alarm alarm;
    char* next = nullptr;
    alarm.relativeOffset = std::strtod(at, &next);
    if (*next == '@') alarm.absoluteDate = Instant(milliseconds(std::strtoll(next + 1, &next, 10)));
    out.push_back(alarm);
    if (next == at || *next != ';') break;
    at = next + 1;
  }
  return out;
}

std::string compactRules(const std::vector<RecurrenceRule>& rules) {
  std::string out;
  for (const auto& rule : rules) {
    if (!out.empty()) out += "\n";
    out += compactRule(rule);
  }
  return out;
}

// Each newline-separated line is read on its own. A line ruleFromCompact cannot read is skipped
// and the others are kept.
std::vector<RecurrenceRule> rulesFromCompact(const std::string& text) {
  std::vector<RecurrenceRule> out;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    if (auto rule = ruleFromCompact(text.substr(from, to - from))) out.push_back(*rule);
    from = to + 1;
  }
  return out;
}

}  // namespace relay
