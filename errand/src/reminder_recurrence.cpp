#include "relay/errand/reminder_recurrence.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "relay/date_text.hpp"
#include "relay/recurrence_names.hpp"
#include "relay/text.hpp"

namespace relay::errand {
namespace {

std::optional<Frequency> readFrequency(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return findFrequency(toLower(value->get_ref<const std::string&>()));
}

// A JSON number with a whole value (2 and 2.0 alike), or true/false as 1/0.
// Texts never count, and neither do values beyond the signed 64-bit range,
// which could not be converted faithfully.
std::optional<int64_t> readWholeNumber(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number_unsigned()) {
    auto number = value->get<uint64_t>();
    if (std::cmp_greater(number, std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number_float()) {
    double number = value->get<double>();
    // 2^63 itself is out of range; -2^63 is the smallest value that fits.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
    if (number >= kLimit || number < -kLimit) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  return std::nullopt;
}

std::optional<RecurrenceEnd> readEnd(const Json& object) {
  if (const Json* endDate = member(object, "endDate"); endDate && endDate->is_string()) {
    if (auto date = parseInputDate(endDate->get<std::string>())) return RecurrenceEnd{date, 0};
  }
  if (auto count = readWholeNumber(member(object, "occurrence")); count && *count > 0)
    return RecurrenceEnd{std::nullopt, *count};
  return std::nullopt;
}

// An array with any element that is not a text does not count at all; codes
// not in the table drop out, order and repeats stay.
std::optional<std::vector<RecurrenceDayOfWeek>> readDaysOfWeek(const Json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  if (!std::all_of(value->begin(), value->end(), [](const Json& e) { return e.is_string(); }))
    return std::nullopt;
  std::vector<RecurrenceDayOfWeek> days;
  for (const auto& element : *value) {
    if (auto weekday = findWeekday(toUpper(element.get_ref<const std::string&>())))
      days.push_back(RecurrenceDayOfWeek{*weekday, 0});
  }
  if (days.empty()) return std::nullopt;
  return days;
}

}  // namespace

std::optional<RecurrenceRule> parseRecurrenceRule(const Json& object) {
  auto frequency = readFrequency(member(object, "frequency"));
  if (!frequency) return std::nullopt;
  RecurrenceRule rule;
  rule.frequency = *frequency;
  rule.interval = std::max<int64_t>(readWholeNumber(member(object, "interval")).value_or(1), 1);
  rule.end = readEnd(object);
  rule.daysOfTheWeek = readDaysOfWeek(member(object, "daysOfWeek"));
  return rule;
}

void applyRecurrenceRule(Reminder& reminder, const Json& payload) {
  if (const Json* clear = member(payload, "clearRecurrenceRule");
      clear && clear->is_boolean() && clear->get<bool>()) {
    reminder.recurrenceRules.clear();
    return;
  }
  const Json* object = member(payload, "recurrenceRule");
  if (!object || !object->is_object()) return;
  reminder.recurrenceRules.clear();
  if (object->empty()) return;
  if (auto rule = parseRecurrenceRule(*object)) reminder.recurrenceRules.push_back(*rule);
}

}  // namespace relay::errand
