// The recurrence rule record that an event record carries as "recurrenceRule".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "relay/json.hpp"
#include "relay/store.hpp"

namespace relay {

// The record of the first rule; absent when there is none. Further rules are
// not described.
std::optional<Json> mapRecurrenceRule(const std::vector<RecurrenceRule>& rules);

// "daily", "weekly", "monthly", "yearly"; "" for any other raw frequency.
std::string recurrenceFrequencyName(Frequency frequency);

// "SU" ... "SA" for 1 ... 7; "MO" for any other raw weekday.
std::string weekdayName(Weekday weekday);

}  // namespace relay
