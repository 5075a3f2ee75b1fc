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
  for (const auto& list : lists)
    listRecords.push_back(mapReminderList(list, defaultList && defaultList->id == list.id));

  auto reminders = fetchAllReminders(store, lists);

  // Every fetched reminder belongs to one of the lists just read; the store is
  // asked only for a list that appeared since.
  std::map<std::string, Calendar, std::less<>> listsById;
  for (const auto& list : lists) listsById.emplace(list.id, list);
  auto listOf = [&](const Reminder& reminder) -> std::optional<Calendar> {
    if (!reminder.calendarId) return std::nullopt;
    if (auto found = listsById.find(*reminder.calendarId); found != listsById.end())
      return found->second;
    return store.calendarWithIdentifier(*reminder.calendarId);
  };
  Instant now = currentInstant();
  Json reminderRecords = Json::array();
  for (const auto& reminder : reminders)
    reminderRecords.push_back(mapReminder(reminder, listOf(reminder), now));

  emitJSON(Json{{"ok", true},
                {"authorizationStatus", reminderAuthorizationStatusValue(store)},
                {"lists", std::move(listRecords)},
                {"reminders", std::move(reminderRecords)}});
}

}  // namespace relay::errand
