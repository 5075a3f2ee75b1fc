// The event record: how agenda-relay describes one event to the host.
#pragma once

#include <string>

#include "relay/json_writer.hpp"
#include "relay/store.hpp"

namespace relay::agenda {

// Writes the event's JSON record. Never writes JSON null: absent or empty
// texts and absent values leave their key out; "title" is "" for an untitled
// event.
void mapEvent(JsonWriter& out, const Event& event);

// "notSupported", "busy", "free", "tentative", "unavailable"; any raw value
// outside -1...3 is "notSupported".
std::string mapAvailability(Availability availability);

}  // namespace relay::agenda
