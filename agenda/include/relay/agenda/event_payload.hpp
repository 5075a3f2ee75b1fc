// Copying the fields of a create or update request onto an event.
#pragma once

#include "relay/json.hpp"
#include "relay/store.hpp"

namespace relay::agenda {

// Changes `event` in place from the payload's keys, then checks its dates.
// Saves nothing; the store is only asked to look up "calendarIdentifier".
// Throws BridgeError "event_start_end_required" (a date missing after the
// changes) or "event_invalid_date_range" (end before start); `event` is then
// left changed, and the caller must not save it.
void applyPayloadToEvent(Event& event, const Json& payload, Store& store);

}  // namespace relay::agenda
