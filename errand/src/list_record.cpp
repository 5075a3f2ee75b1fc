/*
 * Writes one reminder list as a JSON object: the members shared with reminder records, then
 * isDefault.
 */
#include "relay/errand/list_record.hpp"

#include "relay/errand/reminder_record.hpp"

namespace relay::errand {

void mapReminderList(JsonWriter& out, const Calendar& list, bool isDefault) {
  out.beginObject();
  writeListMembers(out, list);
  out.key("isDefault").boolean(isDefault);
  out.endObject();
}

}  // namespace relay::errand
