#include "relay/agenda/event_resolution.hpp"

#include <variant>

#include "payload_text.hpp"
#include "relay/answer.hpp"
#include "relay/system_calendar.hpp"

namespace relay::agenda {
namespace {

// By event identifier first (which also names single occurrences), then by
// calendar item identifier; an item that is not an event does not count.
std::optional<Event> findEvent(Store& store, const std::string& eventId) {
  if (auto event = store.eventWithIdentifier(eventId)) return event;
  if (auto item = store.calendarItemWithIdentifier(eventId)) {
    if (auto* event = std::get_if<Event>(&*item)) return *event;
  }
  return std::nullopt;
}

bool startsNear(const Event& candidate, Instant date) {
  if (!candidate.startDate) return false;
  auto distance = *candidate.startDate - date;
  return distance < kOccurrenceTolerance && -distance < kOccurrenceTolerance;
}

// The first occurrence in the store's order whose item identifier is the
// requested text and whose start is within the tolerance of `date`.
std::optional<Event> findOccurrence(Store& store, const Calendar& calendar,
                                    const std::string& eventId, Instant date) {
  Instant windowStart = addDays(date, -1).value_or(date);
  Instant windowEnd = addDays(date, 1).value_or(date);
  for (auto& candidate : store.events(windowStart, windowEnd, {calendar.id}))
    if (candidate.id == eventId && startsNear(candidate, date)) return std::move(candidate);
  return std::nullopt;
}

}  // namespace

Event resolveEvent(Store& store, const Json& payload) {
  auto eventId = textMember(payload, "eventId");
  if (!eventId || eventId->empty()) throw BridgeError("event_id_required");
  auto found = findEvent(store, *eventId);
  if (!found) throw BridgeError("event_not_found");

  auto occurrenceText = textMember(payload, "occurrenceDate");
  if (!occurrenceText) return *found;
  auto occurrenceDate = parseInputDate(*occurrenceText);
  if (!occurrenceDate) throw BridgeError("occurrence_date_invalid");

  auto calendar =
      found->calendarId ? store.calendarWithIdentifier(*found->calendarId) : std::nullopt;
  if (!calendar) throw BridgeError("event_calendar_not_found");
  if (auto occurrence = findOccurrence(store, *calendar, *eventId, *occurrenceDate))
    return *occurrence;
  return *found;
}

}  // namespace relay::agenda
