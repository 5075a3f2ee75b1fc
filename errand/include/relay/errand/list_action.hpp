// The action "list": every reminder list, sorted by title, and every reminder.
#pragma once

#include <vector>

#include "relay/store.hpp"

namespace relay::errand {

// All reminders of `calendars` (of every reminder list when it is empty), in
// the store's order. Blocks until the store's completion has run; a fetch that
// delivers no result gives an empty list. Throws StoreError should the store
// drop the completion without ever calling it.
std::vector<Reminder> fetchAllReminders(Store& store, const std::vector<Calendar>& calendars);

// Answers {"ok", "authorizationStatus", "lists", "reminders"} through emitJSON.
[[noreturn]] void runListAction(Store& store);

}  // namespace relay::errand
