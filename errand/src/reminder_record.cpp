#include "relay/errand/reminder_record.hpp"

#include <array>
#include <chrono>
#include <utility>

#include "relay/colour_text.hpp"
#include "relay/date_text.hpp"
#include "relay/system_calendar.hpp"

namespace relay::errand {
namespace {

constexpr std::array<const char*, 4> kFrequencyNames{"daily", "weekly", "monthly", "yearly"};
constexpr std::array<const char*, 7> kWeekdayCodes{"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

Json alarmRecords(const std::vector<Alarm>& alarms) {
  Json records = Json::array();
  auto& elements = records.get_ref<Json::array_t&>();
  elements.reserve(alarms.size());
  for (const auto& alarm : alarms) elements.push_back(mapAlarm(alarm));
  return records;
}

// Stands in for a list the store no longer knows, so that the record keeps its
// "calendar" object and the answer still names where the reminder was.
Calendar unknownList(const Reminder& reminder) {
  Calendar list;
  list.id = reminder.calendarId.value_or("");
  list.type = EntityType::reminder;
  list.allowsModifications = false;
  return list;
}

void addDueDate(Json::object_t& record, const DateComponents& components) {
  record.emplace("dueDateComponents", mapDueDateComponents(components));
  if (auto instant = instantFromComponents(components))
    record.emplace("dueDate", isoString(*instant));
}

}  // namespace

Instant currentInstant() {
  return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

Json mapListObject(const Calendar& list) {
  Json record = Json::object();
  auto& members = record.get_ref<Json::object_t&>();
  members.emplace("id", list.id);
  members.emplace("title", list.title);
  members.emplace("color", hexColor(list.color));
  members.emplace("source", list.source ? list.source->title : std::string("Local"));
  members.emplace("allowsModifications", list.allowsModifications);
  return record;
}

Json mapAlarm(const Alarm& alarm) {
  Json record = Json::object();
  auto& members = record.get_ref<Json::object_t&>();
  members.emplace("relativeOffset", alarm.relativeOffset);
  if (alarm.absoluteDate) members.emplace("date", isoString(*alarm.absoluteDate));
  return record;
}

Json mapDueDateComponents(const DateComponents& components) {
  const std::array<std::pair<const char*, const std::optional<int64_t>*>, 6> fields{{
      {"year", &components.year},
      {"month", &components.month},
      {"day", &components.day},
      {"hour", &components.hour},
      {"minute", &components.minute},
      {"second", &components.second},
  }};
  Json record = Json::object();
  auto& members = record.get_ref<Json::object_t&>();
  for (const auto& [key, value] : fields)
    if (*value) members.emplace(key, **value);
  if (components.timeZone) members.emplace("timeZone", *components.timeZone);
  return record;
}

std::string frequencyName(Frequency frequency) {
  if (frequency < 0 || std::cmp_greater_equal(frequency, kFrequencyNames.size()))
    return kFrequencyNames[0];
  return kFrequencyNames[static_cast<size_t>(frequency)];
}

std::optional<std::string> weekdayCode(Weekday weekday) {
  if (weekday < 1 || std::cmp_greater(weekday, kWeekdayCodes.size())) return std::nullopt;
  return kWeekdayCodes[static_cast<size_t>(weekday - 1)];
}

Json mapReminderRecurrence(const RecurrenceRule& rule) {
  Json record{{"frequency", frequencyName(rule.frequency)}, {"interval", rule.interval}};
  if (rule.end) {
    if (rule.end->endDate) record["endDate"] = isoString(*rule.end->endDate);
    if (rule.end->occurrenceCount > 0) record["occurrenceCount"] = rule.end->occurrenceCount;
  }
  if (rule.daysOfTheWeek) {
    Json codes = Json::array();
    for (const auto& day : *rule.daysOfTheWeek)
      if (auto code = weekdayCode(day.dayOfWeek)) codes.push_back(*code);
    record["daysOfWeek"] = std::move(codes);
  }
  return record;
}

Json mapReminder(const Reminder& reminder, const std::optional<Calendar>& list, Instant now) {
  return mapReminder(reminder, mapListObject(list ? *list : unknownList(reminder)), now);
}

Json mapReminder(const Reminder& reminder, Json listObject, Instant now) {
  Json record = Json::object();
  auto& members = record.get_ref<Json::object_t&>();
  members.emplace("id", reminder.id);
  members.emplace("title", reminder.title.value_or(""));
  members.emplace("completed", reminder.completed);
  members.emplace("priority", reminder.priority);
  members.emplace("hasAlarms", reminder.hasAlarms());
  members.emplace("alarms", alarmRecords(reminder.alarms));
  members.emplace("hasRecurrenceRules", reminder.hasRecurrenceRules());
  members.emplace("calendar", std::move(listObject));
  members.emplace("creationDate", isoString(reminder.creationDate.value_or(now)));
  if (reminder.notes && !reminder.notes->empty()) members.emplace("notes", *reminder.notes);
  if (reminder.completionDate)
    members.emplace("completionDate", isoString(*reminder.completionDate));
  if (reminder.dueDateComponents) addDueDate(members, *reminder.dueDateComponents);
  if (reminder.lastModifiedDate)
    members.emplace("lastModifiedDate", isoString(*reminder.lastModifiedDate));
  if (reminder.hasRecurrenceRules())
    members.emplace("recurrenceRule", mapReminderRecurrence(reminder.recurrenceRules.front()));
  return record;
}

Json mapReminder(const Reminder& reminder, Store& store) {
  std::optional<Calendar> list;
  if (reminder.calendarId) list = store.calendarWithIdentifier(*reminder.calendarId);
  return mapReminder(reminder, list, currentInstant());
}

}  // namespace relay::errand
