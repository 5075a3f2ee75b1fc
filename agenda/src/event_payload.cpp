#include "relay/agenda/event_payload.hpp"

#include "payload_text.hpp"
#include "relay/agenda/recurrence_payload.hpp"
#include "relay/answer.hpp"
#include "relay/coercion.hpp"
#include "relay/system_calendar.hpp"
#include "relay/text.hpp"

namespace relay::agenda {
namespace {

// A non-empty text, or absent for "" (which clears the property).
std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// "description" and "notes" both name the notes; "description" wins whenever
// it is a text. JSON null in either clears them; other non-texts change nothing.
void applyNotes(Event& event, const Json& payload) {
  const Json* description = member(payload, "description");
  const Json* notes = member(payload, "notes");
  if (description == nullptr && notes == nullptr) return;
  if (auto text = textMember(payload, "description")) {
    event.notes = nonEmpty(*text);
  } else if (auto notesText = textMember(payload, "notes")) {
    event.notes = nonEmpty(*notesText);
  } else if ((description != nullptr && description->is_null()) ||
             (notes != nullptr && notes->is_null())) {
    event.notes.reset();
  }
}

// The keys below clear their property when present with anything but a
// usable text, and leave it alone when absent.
void applyLocation(Event& event, const Json& payload) {
  if (member(payload, "location") == nullptr) return;
  auto text = textMember(payload, "location");
  event.location = text ? nonEmpty(*text) : std::nullopt;
}

void applyUrl(Event& event, const Json& payload) {
  if (member(payload, "url") == nullptr) return;
  auto text = textMember(payload, "url");
  event.url = text && !text->empty() ? absoluteUrlString(*text) : std::nullopt;
}

void applyTimeZone(Event& event, const Json& payload) {
  if (member(payload, "timeZone") == nullptr) return;
  auto text = textMember(payload, "timeZone");
  if (text && !text->empty() && isKnownTimeZone(*text)) {
    event.timeZone = *text;
  } else {
    event.timeZone.reset();
  }
}

void applyCalendar(Event& event, const Json& payload, Store& store) {
  auto id = textMember(payload, "calendarIdentifier");
  if (!id) return;
  if (auto calendar = store.calendarWithIdentifier(*id)) event.calendarId = calendar->id;
}

// A present "recurrenceRule" replaces the rules outright (null or an unusable
// value clears them); "clearRecurrence" is read only without it.
void applyRecurrence(Event& event, const Json& payload) {
  if (const Json* value = member(payload, "recurrenceRule")) {
    event.recurrenceRules.clear();
    if (value->is_null()) return;
    if (auto rule = recurrenceRuleFromPayload(value)) event.recurrenceRules.push_back(*rule);
    return;
  }
  if (toBool(member(payload, "clearRecurrence")) == true) event.recurrenceRules.clear();
}

void checkDates(const Event& event) {
  if (!event.startDate || !event.endDate) throw BridgeError("event_start_end_required");
  if (*event.endDate < *event.startDate) throw BridgeError("event_invalid_date_range");
}

}  // namespace

void applyPayloadToEvent(Event& event, const Json& payload, Store& store) {
  if (auto title = textMember(payload, "title")) event.title = *title;
  if (auto start = dateMember(payload, "startDate")) event.startDate = *start;
  if (auto end = dateMember(payload, "endDate")) event.endDate = *end;
  if (auto allDay = toBool(member(payload, "allDay"))) event.allDay = *allDay;
  applyNotes(event, payload);
  applyLocation(event, payload);
  applyUrl(event, payload);
  applyTimeZone(event, payload);
  applyCalendar(event, payload, store);
  applyRecurrence(event, payload);
  checkDates(event);
}

}  // namespace relay::agenda
