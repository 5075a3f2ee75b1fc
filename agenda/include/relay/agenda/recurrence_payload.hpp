// Reading a recurrence rule from a create or update payload.
#pragma once

#include <optional>
#include <string_view>

#include "relay/json.hpp"
#include "relay/store.hpp"

namespace relay::agenda {

// A new rule from the payload's "recurrenceRule" value (nullptr when the key
// is absent). Absent when the value is not an object or has no usable
// "frequency"; every other unusable part falls back or is dropped, never an
// error. Values are not range-checked: the store decides about those.
std::optional<RecurrenceRule> recurrenceRuleFromPayload(const Json* value);

// "daily" ... "yearly", any case, white space around ignored.
std::optional<Frequency> recurrenceFrequencyFromString(std::string_view text);

// "MO"/"MON"/"MONDAY" ... "SU"/"SUN"/"SUNDAY", any case, white space around
// ignored; the raw weekday (Sunday 1 ... Saturday 7).
std::optional<Weekday> weekdayFromString(std::string_view text);

}  // namespace relay::agenda
