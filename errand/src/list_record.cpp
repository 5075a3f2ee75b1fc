#include "relay/errand/list_record.hpp"

#include "relay/errand/reminder_record.hpp"

namespace relay::errand {

Json mapReminderList(const Calendar& list, bool isDefault) {
  Json record = mapListObject(list);
  record["isDefault"] = isDefault;
  return record;
}

}  // namespace relay::errand
