// The reminder list record of the list answer.
#pragma once

#include "relay/json_writer.hpp"
#include "relay/store.hpp"

namespace relay::errand {

// The nested list object of the reminder record plus "isDefault".
void mapReminderList(JsonWriter& out, const Calendar& list, bool isDefault);

}  // namespace relay::errand
