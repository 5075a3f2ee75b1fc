// Helpers shared by errand/'s unit tests.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "relay/store.hpp"

namespace relay::errand {

// A due date in the all-day form: year, month and day, no time of day.
inline DateComponents dayForm(int64_t year, int64_t month, int64_t day) {
  DateComponents components;
  components.year = year;
  components.month = month;
  components.day = day;
  return components;
}

// A rule of `frequency` (daily 0 ... yearly 3) with only the parts a reminder
// carries; every other part is left unset.
inline RecurrenceRule ruleOf(Frequency frequency, int64_t interval = 1,
                             std::optional<RecurrenceEnd> end = std::nullopt,
                             std::optional<std::vector<RecurrenceDayOfWeek>> days = std::nullopt) {
  RecurrenceRule rule;
  rule.frequency = frequency;
  rule.interval = interval;
  rule.end = std::move(end);
  rule.daysOfTheWeek = std::move(days);
  return rule;
}

}  // namespace relay::errand
