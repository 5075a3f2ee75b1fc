// The recurrence rule record that an event record carries as "recurrenceRule".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "relay/json_writer.hpp"
#include "relay/store.hpp"

namespace relay::agenda {

// Writes the record of one rule (an event record describes its first rule).
void mapRecurrenceRule(JsonWriter& out, const RecurrenceRule& rule);

// "daily", "weekly", "monthly", "yearly"; "" for any other raw frequency.
std::string frequencyNameOrEmpty(Frequency frequency);

// "SU" ... "SA" for 1 ... 7; "MO" for any other raw weekday.
std::string weekdayCodeOrMonday(Weekday weekday);

}  // namespace relay::agenda
