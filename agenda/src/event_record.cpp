#include "relay/agenda/event_record.hpp"

#include <array>
#include <utility>

#include "relay/agenda/recurrence_record.hpp"
#include "relay/date_text.hpp"

namespace relay::agenda {
namespace {

constexpr std::array<std::pair<Availability, const char*>, 5> kAvailabilityNames{{
    {-1, "notSupported"},
    {0, "busy"},
    {1, "free"},
    {2, "tentative"},
    {3, "unavailable"},
}};

void addText(JsonWriter& out, JsonKey key, const std::optional<std::string>& text) {
  if (text && !text->empty()) out.key(key).string(*text);
}

void addDate(JsonWriter& out, JsonKey key, const std::optional<Instant>& date) {
  if (date) out.key(key).string(isoText(*date).view());
}

}  // namespace

std::string mapAvailability(Availability availability) {
  for (const auto& [value, name] : kAvailabilityNames)
    if (value == availability) return name;
  return "notSupported";
}

void mapEvent(JsonWriter& out, const Event& event) {
  out.beginObject();
  out.key("allDay").boolean(event.allDay);
  out.key("availability").string(mapAvailability(event.availability));
  // Every event from the store, and every event the bridge saves, has both
  // dates; should one still be missing, its key is left out rather than null.
  addDate(out, "endDate", event.endDate);
  out.key("id").string(event.id);
  addText(out, "location", event.location);
  addText(out, "notes", event.notes);
  addDate(out, "occurrenceDate", event.occurrenceDate);
  if (!event.recurrenceRules.empty()) {
    // Only the first rule is described.
    const RecurrenceRule& rule = event.recurrenceRules.front();
    out.key("recurrence").string(frequencyNameOrEmpty(rule.frequency));
    out.key("recurrenceRule");
    mapRecurrenceRule(out, rule);
  }
  addDate(out, "startDate", event.startDate);
  addText(out, "timeZone", event.timeZone);
  out.key("title").string(event.title ? *event.title : std::string_view());
  addText(out, "url", event.url);
  out.endObject();
}

}  // namespace relay::agenda
