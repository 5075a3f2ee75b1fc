#include "relay/agenda/recurrence_payload.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "relay/coercion.hpp"
#include "relay/date_text.hpp"
#include "relay/recurrence_names.hpp"
#include "relay/text.hpp"

namespace relay::agenda {
namespace {

// Every form a payload may name a weekday by, upper case; the first is the
// weekday's code.
constexpr std::array<std::array<std::string_view, 3>, 7> kWeekdayForms{{
    {"MO", "MON", "MONDAY"},
    {"TU", "TUE", "TUESDAY"},
    {"WE", "WED", "WEDNESDAY"},
    {"TH", "THU", "THURSDAY"},
    {"FR", "FRI", "FRIDAY"},
    {"SA", "SAT", "SATURDAY"},
    {"SU", "SUN", "SUNDAY"},
}};

// A bare weekday text means every week; an object gives its "day" and an
// optional "weekNumber" (0 when unusable). Anything else is dropped.
std::optional<RecurrenceDayOfWeek> dayOfWeekFromEntry(const Json& entry) {
  const Json* day = entry.is_object() ? member(entry, "day") : &entry;
  if (day == nullptr || !day->is_string()) return std::nullopt;
  auto weekday = weekdayFromString(day->get_ref<const std::string&>());
  if (!weekday) return std::nullopt;
  int64_t weekNumber = entry.is_object() ? toInt(member(entry, "weekNumber")).value_or(0) : 0;
  return RecurrenceDayOfWeek{*weekday, weekNumber};
}

std::optional<std::vector<RecurrenceDayOfWeek>> daysOfWeekFromPayload(const Json* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  // An array whose entries are all unusable still gives a list, an empty one.
  std::vector<RecurrenceDayOfWeek> days;
  for (const auto& entry : *value)
    if (auto day = dayOfWeekFromEntry(entry)) days.push_back(*day);
  return days;
}

std::optional<std::vector<int64_t>> numbersFromPayload(const Json* value) {
  auto numbers = toIntArray(value);
  if (numbers.empty()) return std::nullopt;
  return numbers;
}

// A positive "occurrence" wins over "endDate"; neither usable means no end.
std::optional<RecurrenceEnd> endFromPayload(const Json& object) {
  if (auto count = toInt(member(object, "occurrence")); count && *count > 0)
    return RecurrenceEnd{std::nullopt, *count};
  const Json* endDate = member(object, "endDate");
  if (endDate != nullptr && endDate->is_string()) {
    if (auto date = parseInputDate(endDate->get_ref<const std::string&>()))
      return RecurrenceEnd{date, 0};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Frequency> recurrenceFrequencyFromString(std::string_view text) {
  return findFrequency(toLower(trimWhitespace(text)));
}

std::optional<Weekday> weekdayFromString(std::string_view text) {
  const std::string word = toUpper(trimWhitespace(text));
  for (const auto& forms : kWeekdayForms)
    if (std::ranges::find(forms, word) != forms.end()) return findWeekday(forms.front());
  return std::nullopt;
}

std::optional<RecurrenceRule> recurrenceRuleFromPayload(const Json* value) {
  if (value == nullptr || !value->is_object()) return std::nullopt;
  const Json* frequencyText = member(*value, "frequency");
  if (frequencyText == nullptr || !frequencyText->is_string()) return std::nullopt;
  auto frequency = recurrenceFrequencyFromString(frequencyText->get_ref<const std::string&>());
  if (!frequency) return std::nullopt;

  RecurrenceRule rule;
  rule.frequency = *frequency;
  rule.interval = std::max<int64_t>(toInt(member(*value, "interval")).value_or(1), 1);
  rule.end = endFromPayload(*value);
  rule.daysOfTheWeek = daysOfWeekFromPayload(member(*value, "daysOfWeek"));
  rule.daysOfTheMonth = numbersFromPayload(member(*value, "daysOfMonth"));
  rule.monthsOfTheYear = numbersFromPayload(member(*value, "monthsOfYear"));
  return rule;
}

}  // namespace relay::agenda
