/*
 * Answers the list request. The date window comes from the payload, or defaults to one calendar
 * day before now through thirty after. Each event calendar, sorted by title, is queried separately
 * over that window, and its events, sorted by start, are written inside that calendar's record.
 * The store's default event calendar is marked primary, and the answer adds the authorization
 * status, the window and ok before it is emitted as a single JSON object.
 */
#include "relay/agenda/list_action.hpp"

#include <algorithm>
#include <chrono>

#include "payload_text.hpp"
#include "relay/access.hpp"
#include "relay/agenda/event_record.hpp"
#include "relay/answer.hpp"
#include "relay/civil_time.hpp"
#include "relay/colour_text.hpp"
#include "relay/system_calendar.hpp"
#include "relay/text.hpp"

namespace relay::agenda {
namespace {

// These are counted in calendar days through addDays, so a daylight saving change moves a bound by
// an hour rather than keeping whole 24-hour spans.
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
    // With a start missing, a sorts first only when it has a start and b has none. Two missing
    // starts compare equal and keep their order.
    if (!a.startDate || !b.startDate) return a.startDate.has_value() && !b.startDate;
    return *a.startDate < *b.startDate;
  });
}

}  // namespace

ListWindow listWindowFromPayload(const Json& payload, Instant now) {
  auto start = dateMember(payload, "startDate");
  auto end = dateMember(payload, "endDate");
  // Each bound is chosen on its own, and nothing checks that the start precedes the end. If
  // addDays gives no value, the bound becomes now.
  return {start ? *start : addDays(now, -kDaysBefore).value_or(now),
          end ? *end : addDays(now, kDaysAfter).value_or(now)};
}

void mapCalendar(JsonWriter& out, const Calendar& calendar,
                 const std::optional<std::string>& defaultCalendarId,
                 const std::vector<Event>& events) {
  out.beginObject();
  out.key("allowsModifications").boolean(calendar.allowsModifications);
  out.key("color").string(hexColor(calendar.color));
  out.key("events").beginArray();
  for (const auto& event : events) mapEvent(out, event);
  out.endArray();
  out.key("id").string(calendar.id);
  // This compares an optional with a string, so when there is no default calendar every calendar
  // is written as not primary.
  out.key("isPrimary").boolean(defaultCalendarId == calendar.id);
  out.key("source").string(calendar.source ? std::string_view(calendar.source->title)
                                           : std::string_view());
  out.key("title").string(calendar.title);
  out.endObject();
}

void runListAction(const Json& payload, Store& store) {
  const Instant now = currentInstant();
  const ListWindow window = listWindowFromPayload(payload, now);

  std::optional<std::string> defaultCalendarId;
  if (auto calendar = store.defaultCalendar(EntityType::event)) defaultCalendarId = calendar->id;

  auto calendars = store.calendars(EntityType::event);
  sortByTitle(calendars);

  JsonWriter answer;
  answer.beginObject();
  answer.key("appleCalendars").beginArray();
  // One budget for the whole answer, not one per calendar.
  ListingBudget budget;
  for (const auto& calendar : calendars) {
    auto events = store.events(window.start, window.end, {calendar.id});
    for (const auto& event : events) budget.count(event);
    sortByStart(events);
    mapCalendar(answer, calendar, defaultCalendarId, events);
  }
  answer.endArray();
  answer.key("authorizationStatus").string(authorizationStatusValue(store));
  answer.key("endDate").string(isoString(window.end));
  answer.key("ok").boolean(true);
  answer.key("startDate").string(isoString(window.start));
  answer.endObject();
  emitJSON(std::move(answer));
}

}  // namespace relay::agenda
