// The actions that change one reminder: create, update, delete, complete.
// Each reads the payload, makes its changes on a reminder in memory and makes
// one save (or removal) at the end, so an error raised before it leaves the
// store untouched. Each answers through emitJSON, or throws BridgeError with
// its code, or lets the store's StoreError pass.
#pragma once

#include "relay/json.hpp"
#include "relay/store.hpp"

namespace relay::errand {

// The reminder named by the text "reminderId". Throws "reminder_id_required"
// when that is missing, not a text or empty, "reminder_not_found" when the
// store knows no reminder by it (an event's identifier included).
Reminder resolveReminder(Store& store, const Json& payload);

// Sets the completed state; a completion now when completing a reminder
// that has none, an earlier completion kept, none when reopening.
void setCompleted(Reminder& reminder, bool completed, Instant now);

[[noreturn]] void runCreateAction(const Json& payload, Store& store);
[[noreturn]] void runUpdateAction(const Json& payload, Store& store);
[[noreturn]] void runDeleteAction(const Json& payload, Store& store);
[[noreturn]] void runCompleteAction(const Json& payload, Store& store);

}  // namespace relay::errand
