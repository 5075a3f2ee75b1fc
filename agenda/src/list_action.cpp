#include "relay/agenda/list_action.hpp"

#include <algorithm>
#include <chrono>

#include "payload_text.hpp"
#include "relay/access.hpp"
#include "relay/agenda/event_record.hpp"
#include "relay/answer.hpp"
#include "relay/colour_text.hpp"
#include "relay/system_calendar.hpp"
#include "relay/text.hpp"

namespace relay {
namespace {

constexpr int kDaysBefore = 1;
constexpr int kDaysAfter = 30;

// Stable, so calendars whose titles compare the same keep the store's order.
void sortByTitle(std::vector<Calendar>& calendars) {
  std::stable_sort(calendars.begin(), calendars.end(), [](const Calendar& a, const Calendar& b) {
    return localizedCaseInsensitiveCompare(a.title, b.title) < 0;
  });
}

// Stable by start; an event without a start (which the store never hands out)
// goes last rather than first.
void sortByStart(std::vector<Event>& events) {
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (!a.startDate || !b.startDate) return a.startDate.has_value() && !b.startDate;
    return *a.startDate < *b.startDate;
  });
}

Json eventRecordsOf(Store& store, const Calendar& calendar, const ListWindow& window) {
  auto events = store.events(window.start, window.end, {calendar.id});
  sortByStart(events);
  Json records = Json::array();
  for (const auto& event : events) records.push_back(mapEvent(event));
  return records;
}

}  // namespace

ListWindow listWindowFromPayload(const Json& payload, Instant now) {
  auto start = dateMember(payload, "startDate");
  auto end = dateMember(payload, "endDate");
  return {start ? *start : addDays(now, -kDaysBefore).value_or(now),
          end ? *end : addDays(now, kDaysAfter).value_or(now)};
}

Json mapCalendar(const Calendar& calendar, const std::optional<std::string>& defaultCalendarId,
                 Json eventRecords) {
  return {{"id", calendar.id},
          {"title", calendar.title},
          {"color", hexColor(calendar.color)},
          {"isPrimary", defaultCalendarId == calendar.id},
          {"source", calendar.source ? calendar.source->title : std::string()},
          {"allowsModifications", calendar.allowsModifications},
          {"events", std::move(eventRecords)}};
}

void runListAction(const Json& payload, Store& store) {
  const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  const ListWindow window = listWindowFromPayload(payload, now);

  std::optional<std::string> defaultCalendarId;
  if (auto calendar = store.defaultCalendar(EntityType::event)) defaultCalendarId = calendar->id;

  auto calendars = store.calendars(EntityType::event);
  sortByTitle(calendars);
  Json records = Json::array();
  for (const auto& calendar : calendars)
    records.push_back(
        mapCalendar(calendar, defaultCalendarId, eventRecordsOf(store, calendar, window)));

  emitJSON({{"ok", true},
            {"authorizationStatus", authorizationStatusValue(store)},
            {"startDate", isoString(window.start)},
            {"endDate", isoString(window.end)},
            {"appleCalendars", std::move(records)}});
}

}  // namespace relay
