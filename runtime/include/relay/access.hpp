// The access check that runs before any action, and the status texts that
// every answer carries.
#pragma once

#include <string>

#include "relay/store.hpp"

namespace relay {

// "notDetermined", "restricted", "denied", "fullAccess", "writeOnly", "unknown".
std::string authorizationStatusText(AuthStatus status);

std::string authorizationStatusValue(Store& store);          // events
std::string reminderAuthorizationStatusValue(Store& store);  // reminders

// Return when full access is held (asking when nobody has decided yet); throw
// BridgeError with the refusal code, or the store's own error unchanged.
void requestCalendarAccess(Store& store);
void requestRemindersAccess(Store& store);

}  // namespace relay
