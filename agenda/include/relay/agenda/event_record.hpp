// The event record: how agenda-relay describes one event to the host.
#pragma once

#include <string>

#include "relay/json.hpp"
#include "relay/store.hpp"

namespace relay {

// The event's JSON record. Never writes JSON null: absent or empty texts and
// absent values leave their key out; "title" is "" for an untitled event.
Json mapEvent(const Event& event);

// "notSupported", "busy", "free", "tentative", "unavailable"; any raw value
// outside -1...3 is "notSupported".
std::string mapAvailability(Availability availability);

}  // namespace relay
