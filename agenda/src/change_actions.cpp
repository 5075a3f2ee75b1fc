#include "relay/agenda/change_actions.hpp"

#include "payload_text.hpp"
#include "relay/access.hpp"
#include "relay/agenda/event_payload.hpp"
#include "relay/agenda/event_record.hpp"
#include "relay/agenda/event_resolution.hpp"
#include "relay/answer.hpp"
#include "relay/coercion.hpp"

namespace relay::agenda {
namespace {

bool isFutureMode(const Json& payload) { return toBool(member(payload, "futureEvents")) == true; }

std::string eventIdOf(const Json& payload) {
  const std::string* id = textMember(payload, "eventId");
  return id ? *id : std::string();
}

Span spanFor(bool futureMode) { return futureMode ? Span::futureEvents : Span::thisEvent; }

// The new event goes into the named calendar when it exists, else into the
// default calendar, which may be missing too.
std::optional<std::string> calendarForNewEvent(const Json& payload, Store& store) {
  if (auto id = textMember(payload, "calendarIdentifier")) {
    if (auto calendar = store.calendarWithIdentifier(*id)) return calendar->id;
  }
  if (auto calendar = store.defaultCalendar(EntityType::event)) return calendar->id;
  return std::nullopt;
}

// Describes the event as the store holds it after the save, so the answer
// shows what was stored; the saved value stands in if the store cannot find it.
[[noreturn]] void answerWithSavedEvent(Store& store, const Event& saved) {
  std::optional<Event> stored;
  if (!saved.eventId.empty()) stored = store.eventWithIdentifier(saved.eventId);
  JsonWriter answer;
  answer.beginObject();
  answer.key("authorizationStatus").string(authorizationStatusValue(store));
  answer.key("event");
  mapEvent(answer, stored ? *stored : saved);
  answer.key("ok").boolean(true);
  answer.endObject();
  emitJSON(std::move(answer));
}

}  // namespace

Json adjustPayloadForFutureEvents(const Json& payload, const Event& event) {
  auto originalStart = dateMember(payload, "originalOccurrenceDate");
  auto requestedStart = dateMember(payload, "startDate");
  if (!originalStart || !requestedStart || !event.startDate) return payload;

  const Instant newStart = *event.startDate + (*requestedStart - *originalStart);
  Json adjusted = payload;
  adjusted["startDate"] = isoString(newStart);
  if (auto requestedEnd = dateMember(payload, "endDate"))
    adjusted["endDate"] = isoString(newStart + (*requestedEnd - *requestedStart));
  return adjusted;
}

void runCreateAction(const Json& payload, Store& store) {
  Event event = store.newEvent();
  event.calendarId = calendarForNewEvent(payload, store);
  applyPayloadToEvent(event, payload, store);
  if (!event.calendarId) throw BridgeError("calendar_not_found");
  answerWithSavedEvent(store, store.saveEvent(event, Span::thisEvent));
}

// Update and delete read the event and change it inside one atomic change,
// so that a change another program makes meanwhile is never written over
// with the value read before it.
void runUpdateAction(const Json& payload, Store& store) {
  Event saved;
  store.changeAtomically([&] {
    Event event = resolveEvent(store, payload);
    const bool futureMode = isFutureMode(payload);
    // The shift depends on the rules as stored, before the payload changes them.
    const Json adjusted = futureMode && !event.recurrenceRules.empty()
                              ? adjustPayloadForFutureEvents(payload, event)
                              : payload;
    applyPayloadToEvent(event, adjusted, store);
    saved = store.saveEvent(event, spanFor(futureMode));
  });
  answerWithSavedEvent(store, saved);
}

void runDeleteAction(const Json& payload, Store& store) {
  store.changeAtomically([&] {
    const Event event = resolveEvent(store, payload);
    store.removeEvent(event, spanFor(isFutureMode(payload)));
  });
  emitJSON({{"ok", true},
            {"authorizationStatus", authorizationStatusValue(store)},
            {"deleted", true},
            {"eventId", eventIdOf(payload)}});
}

}  // namespace relay::agenda
