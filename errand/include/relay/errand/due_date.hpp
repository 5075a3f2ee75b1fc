// Due dates from the payload keys "dueDate" and "allDay". A due date is a set
// of date components without a zone: a day alone (year, month, day) or a day
// with a wall-clock time (the six fields of an instant in the system zone).
#pragma once

#include <optional>
#include <string_view>

#include "relay/json.hpp"
#include "relay/store.hpp"

namespace relay::errand {

// The day form from the first 10 characters of `text`, split at "-" with empty
// pieces dropped; the first three pieces must be base-10 whole numbers (an
// optional "+"). No range test: 2025-13-40 gives month 13, day 40.
std::optional<DateComponents> parseDateOnlyComponents(std::string_view text);

// Create: sets the due date from a "dueDate" text; leaves it as it is when
// "dueDate" is not a text or no reading accepts it. Never removes one.
void applyDueDate(Reminder& reminder, const Json& payload);

// Update: "clearDueDate" (true) removes the due date; otherwise a present
// "dueDate" that is a readable text sets it, and any other present value
// (JSON null, a number, an unreadable text) removes it. Without either key
// the due date stays.
void updateDueDate(Reminder& reminder, const Json& payload);

}  // namespace relay::errand
