// A reminder's repetition from the payload keys "recurrenceRule" and
// "clearRecurrenceRule". Only the unsaved reminder is changed; the caller saves.
#pragma once

#include <optional>

#include "relay/json.hpp"
#include "relay/store.hpp"

namespace relay::errand {

// One rule from a "recurrenceRule" object; absent when "frequency" is not one
// of daily, weekly, monthly, yearly (any case). Reads "interval" (whole JSON
// numbers, at least 1), "endDate" or else "occurrence", and "daysOfWeek"
// (an array of texts only).
std::optional<RecurrenceRule> parseRecurrenceRule(const Json& object);

// "clearRecurrenceRule": true removes every rule. Otherwise a
// "recurrenceRule" object replaces the rules by the one it describes, or by
// none when it describes none; any other value leaves them.
void applyRecurrenceRule(Reminder& reminder, const Json& payload);

}  // namespace relay::errand
