// Finding the event that an update or delete request names.
#pragma once

#include <chrono>

#include "relay/json.hpp"
#include "relay/store.hpp"

namespace relay::agenda {

// An occurrence matches the requested occurrence date when its start lies
// strictly closer than this, either way.
inline constexpr std::chrono::seconds kOccurrenceTolerance{90};

// The event named by "eventId", or, when "occurrenceDate" is a date text, the
// occurrence of it that starts within the tolerance of that date (searched one
// calendar day either side, in the event's calendar). A missing occurrence is
// no error: the event found by its identifier stands in for it.
// Throws BridgeError: "event_id_required", "event_not_found",
// "occurrence_date_invalid", "event_calendar_not_found", in that order of
// checking. Only reads the store.
Event resolveEvent(Store& store, const Json& payload);

}  // namespace relay::agenda
