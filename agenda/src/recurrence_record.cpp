#include "relay/agenda/recurrence_record.hpp"

#include <array>
#include <utility>

#include "relay/date_text.hpp"

namespace relay {
namespace {

constexpr std::array<std::pair<Frequency, const char*>, 4> kFrequencyNames{{
    {0, "daily"},
    {1, "weekly"},
    {2, "monthly"},
    {3, "yearly"},
}};

constexpr std::array<std::pair<Weekday, const char*>, 7> kWeekdayNames{{
    {1, "SU"},
    {2, "MO"},
    {3, "TU"},
    {4, "WE"},
    {5, "TH"},
    {6, "FR"},
    {7, "SA"},
}};

Json mapDayOfWeek(const RecurrenceDayOfWeek& day) {
  Json entry = {{"day", weekdayName(day.dayOfWeek)}};
  if (day.weekNumber != 0) entry["weekNumber"] = day.weekNumber;
  return entry;
}

// Absent and empty lists both leave the key out: the record never carries [].
void addNumbers(Json& record, const char* key, const std::optional<std::vector<int64_t>>& list) {
  if (list && !list->empty()) record[key] = *list;
}

}  // namespace

std::string recurrenceFrequencyName(Frequency frequency) {
  for (const auto& [value, name] : kFrequencyNames)
    if (value == frequency) return name;
  return "";
}

std::string weekdayName(Weekday weekday) {
  for (const auto& [value, name] : kWeekdayNames)
    if (value == weekday) return name;
  return "MO";
}

std::optional<Json> mapRecurrenceRule(const std::vector<RecurrenceRule>& rules) {
  if (rules.empty()) return std::nullopt;
  const RecurrenceRule& rule = rules.front();
  Json record = {{"frequency", recurrenceFrequencyName(rule.frequency)},
                 {"interval", rule.interval}};
  if (rule.end && rule.end->endDate) record["endDate"] = isoString(*rule.end->endDate);
  if (rule.end && rule.end->occurrenceCount > 0) record["occurrence"] = rule.end->occurrenceCount;
  if (rule.firstDayOfTheWeek > 0) record["firstDayOfWeek"] = rule.firstDayOfTheWeek;
  if (rule.daysOfTheWeek && !rule.daysOfTheWeek->empty()) {
    Json days = Json::array();
    for (const auto& day : *rule.daysOfTheWeek) days.push_back(mapDayOfWeek(day));
    record["daysOfWeek"] = std::move(days);
  }
  addNumbers(record, "daysOfMonth", rule.daysOfTheMonth);
  addNumbers(record, "monthsOfYear", rule.monthsOfTheYear);
  return record;
}

}  // namespace relay
