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

  Json listRecords = Json::array();
  auto& listElements = listRecords.get_ref<Json::array_t&>();
  listElements.reserve(lists.size());
  for (const auto& list : lists)
    listElements.push_back(mapReminderList(list, defaultList && defaultList->id == list.id));

  auto reminders = fetchAllReminders(store, lists);

  // Every fetched reminder belongs to one of the lists just read, whose
  // "calendar" objects are built once here and copied into each record; the
  // store is asked only for a list that appeared since.
  std::map<std::string, Json, std::less<>> listObjectsById;
  for (const auto& list : lists) listObjectsById.emplace(list.id, mapListObject(list));
  Instant now = currentInstant();
  Json reminderRecords = Json::array();
  auto& reminderElements = reminderRecords.get_ref<Json::array_t&>();
  reminderElements.reserve(reminders.size());
  for (const auto& reminder : reminders) {
    if (reminder.calendarId) {
      if (auto found = listObjectsById.find(*reminder.calendarId); found != listObjectsById.end()) {
        reminderElements.push_back(mapReminder(reminder, found->second, now));
        continue;
      }
    }
    std::optional<Calendar> list;
    if (reminder.calendarId) list = store.calendarWithIdentifier(*reminder.calendarId);
    reminderElements.push_back(mapReminder(reminder, list, now));
  }

  Json answer = Json::object();
  auto& members = answer.get_ref<Json::object_t&>();
  members.emplace("ok", true);
  members.emplace("authorizationStatus", reminderAuthorizationStatusValue(store));
  members.emplace("lists", std::move(listRecords));
  members.emplace("reminders", std::move(reminderRecords));
  emitJSON(answer);
}

}  // namespace relay::errand
