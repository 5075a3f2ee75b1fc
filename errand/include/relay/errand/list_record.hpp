// The reminder list record of the list answer.
#pragma once

#include "relay/json.hpp"
#include "relay/store.hpp"

namespace relay::errand {

// The nested list object of the reminder record plus "isDefault".
Json mapReminderList(const Calendar& list, bool isDefault);

}  // namespace relay::errand
