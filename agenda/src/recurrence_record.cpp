/*
 * Writes a RecurrenceRule as one JSON object through a JsonWriter, turning the frequency and
 * weekday values into text names with fixed fallbacks. The frequency and interval are always
 * written. The lists, the end date, the occurrence count and the first weekday are written only
 * when they are present, non-empty or positive.
 */
#include "relay/agenda/recurrence_record.hpp"

#include "relay/date_text.hpp"
#include "relay/recurrence_names.hpp"

namespace relay::agenda {
namespace {

// Absent and empty lists both leave the key out: the record never carries [].
void addNumbers(JsonWriter& out, JsonKey key, const std::optional<std::vector<int64_t>>& list) {
  if (!list || list->empty()) return;
  out.key(key).beginArray();
  for (int64_t number : *list) out.integer(number);
  out.endArray();
}

}  // namespace

// A frequency with no name gives an empty string rather than an error; the test expects "" for 4
// and for -1.
std::string frequencyNameOrEmpty(Frequency frequency) {
  return std::string(findFrequencyName(frequency).value_or(""));
}

// A weekday with no code falls back to "MO", so every daysOfWeek entry has a day; the test maps 0
// and 8 to "MO".
std::string weekdayCodeOrMonday(Weekday weekday) {
  return std::string(findWeekdayCode(weekday).value_or("MO"));
}

void mapRecurrenceRule(JsonWriter& out, const RecurrenceRule& rule) {
  out.beginObject();
  addNumbers(out, "daysOfMonth", rule.daysOfTheMonth);
  if (rule.daysOfTheWeek && !rule.daysOfTheWeek->empty()) {
    out.key("daysOfWeek").beginArray();
    for (const auto& day : *rule.daysOfTheWeek) {
      out.beginObject().key("day").string(weekdayCodeOrMonday(day.dayOfWeek));
      // A zero weekNumber is left out, so {2, 0} writes just {"day":"MO"}. A negative one such as
      // -1 is kept.
      if (day.weekNumber != 0) out.key("weekNumber").integer(day.weekNumber);
      out.endObject();
    }
    out.endArray();
  }
  // The end's date and its count are checked separately, so an end can contribute endDate,
  // occurrence, both or neither.
  if (rule.end && rule.end->endDate) out.key("endDate").string(isoText(*rule.end->endDate).view());
  if (rule.firstDayOfTheWeek > 0) out.key("firstDayOfWeek").integer(rule.firstDayOfTheWeek);
  // This key is written even when the name is empty, as for an unknown frequency.
  out.key("frequency").string(frequencyNameOrEmpty(rule.frequency));
  out.key("interval").integer(rule.interval);
  addNumbers(out, "monthsOfYear", rule.monthsOfTheYear);
  if (rule.end && rule.end->occurrenceCount > 0)
    out.key("occurrence").integer(rule.end->occurrenceCount);
  out.endObject();
}

}  // namespace relay::agenda
