// The actions that change events: "create", "update" and "delete". Each makes
// at most one save or removal, at the very end, so a refused request leaves
// the store as it was.
#pragma once

#include "relay/json.hpp"
#include "relay/store.hpp"

namespace relay::agenda {

// Each answers through emitJSON with status 0, or throws BridgeError with a
// code, or lets the store's StoreError pass to the driver.
[[noreturn]] void runCreateAction(const Json& payload, Store& store);
[[noreturn]] void runUpdateAction(const Json& payload, Store& store);
[[noreturn]] void runDeleteAction(const Json& payload, Store& store);

// The payload that an update applies. In future mode on a repeating event,
// with "originalOccurrenceDate" O and "startDate" S both date texts, the event
// is moved by S - O from its own start, and "endDate" E (if a date text) keeps
// the requested duration E - S; otherwise the payload is returned unchanged.
Json adjustPayloadForFutureEvents(const Json& payload, const Event& event);

}  // namespace relay::agenda
