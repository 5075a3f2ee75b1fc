#include "relay/errand/list_action.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "relay/access.hpp"
#include "relay/answer.hpp"
#include "relay/errand/list_record.hpp"
#include "relay/errand/reminder_record.hpp"
#include "relay/text.hpp"

namespace relay::errand {

std::vector<Reminder> fetchAllReminders(Store& store, const std::vector<Calendar>& calendars) {
  std::optional<std::vector<std::string>> calendarIds;
  if (!calendars.empty()) {
    calendarIds.emplace();
    for (const auto& calendar : calendars) calendarIds->push_back(calendar.id);
  }
  // The completion alone owns the promise: should the store drop it without
  // calling it, the promise breaks and the wait below ends with an error
  // instead of never. The flag keeps a second call from resuming us again.
  auto delivery = std::make_shared<std::promise<std::vector<Reminder>>>();
  auto delivered = std::make_shared<std::atomic_flag>();
  auto result = delivery->get_future();
  store.fetchReminders(calendarIds, [delivery = std::move(delivery),
                                     delivered](std::optional<std::vector<Reminder>> reminders) {
    if (delivered->test_and_set()) return;
    delivery->set_value(reminders ? std::move(*reminders) : std::vector<Reminder>{});
  });
  try {
    return result.get();
  } catch (const std::future_error&) {
    throw StoreError("The reminder store ended the fetch without delivering any reminders.");
  }
}

void runListAction(Store& store) {
  auto defaultList = store.defaultCalendar(EntityType::reminder);
  auto lists = store.calendars(EntityType::reminder);
  std::stable_sort(lists.begin(), lists.end(), [](const Calendar& a, const Calendar& b) {
    return localizedCaseInsensitiveCompare(a.title, b.title) < 0;
  });

  auto reminders = fetchAllReminders(store, lists);

  JsonWriter answer;
  // About 500 bytes per reminder record; growing to it step by step would
  // copy the text a dozen times.
  answer.reserve(4096 + 512 * reminders.size());
  answer.beginObject();
  answer.key("authorizationStatus").string(reminderAuthorizationStatusValue(store));
  answer.key("lists").beginArray();
  for (const auto& list : lists)
    mapReminderList(answer, list, defaultList && defaultList->id == list.id);
  answer.endArray();
  answer.key("ok").boolean(true);

  // Every fetched reminder belongs to one of the lists just read, whose
  // "calendar" objects are written once here and copied into each record;
  // the store is asked only for a list that appeared since.
  std::map<std::string, JsonWriter, std::less<>> listObjectsById;
  for (const auto& list : lists) mapListObject(listObjectsById[list.id], list);
  const Instant now = currentInstant();
  answer.key("reminders").beginArray();
  for (const auto& reminder : reminders) {
    if (reminder.calendarId) {
      if (auto found = listObjectsById.find(*reminder.calendarId); found != listObjectsById.end()) {
        mapReminder(answer, reminder, found->second, now);
        continue;
      }
    }
    std::optional<Calendar> list;
    if (reminder.calendarId) list = store.calendarWithIdentifier(*reminder.calendarId);
    mapReminder(answer, reminder, list, now);
  }
  answer.endArray();
  answer.endObject();
  emitJSON(std::move(answer));
}

}  // namespace relay::errand
