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

// Absent and empty lists both leave the key out: the record never carries [].
void addNumbers(JsonWriter& out, const char* key, const std::optional<std::vector<int64_t>>& list) {
  if (!list || list->empty()) return;
  out.key(key).beginArray();
  for (int64_t number : *list) out.integer(number);
  out.endArray();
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

void mapRecurrenceRule(JsonWriter& out, const RecurrenceRule& rule) {
  out.beginObject();
  addNumbers(out, "daysOfMonth", rule.daysOfTheMonth);
  if (rule.daysOfTheWeek && !rule.daysOfTheWeek->empty()) {
    out.key("daysOfWeek").beginArray();
    for (const auto& day : *rule.daysOfTheWeek) {
      out.beginObject().key("day").string(weekdayName(day.dayOfWeek));
      if (day.weekNumber != 0) out.key("weekNumber").integer(day.weekNumber);
      out.endObject();
    }
    out.endArray();
  }
  if (rule.end && rule.end->endDate) out.key("endDate").string(isoString(*rule.end->endDate));
  if (rule.firstDayOfTheWeek > 0) out.key("firstDayOfWeek").integer(rule.firstDayOfTheWeek);
  out.key("frequency").string(recurrenceFrequencyName(rule.frequency));
  out.key("interval").integer(rule.interval);
  addNumbers(out, "monthsOfYear", rule.monthsOfTheYear);
  if (rule.end && rule.end->occurrenceCount > 0)
    out.key("occurrence").integer(rule.end->occurrenceCount);
  out.endObject();
}

}  // namespace relay
