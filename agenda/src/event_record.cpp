#include "relay/agenda/event_record.hpp"

#include <array>
#include <utility>

#include "relay/agenda/recurrence_record.hpp"
#include "relay/date_text.hpp"

namespace relay {
namespace {

constexpr std::array<std::pair<Availability, const char*>, 5> kAvailabilityNames{{
    {-1, "notSupported"},
    {0, "busy"},
    {1, "free"},
    {2, "tentative"},
    {3, "unavailable"},
}};

void addText(Json& record, const char* key, const std::optional<std::string>& text) {
  if (text && !text->empty()) record[key] = *text;
}

void addDate(Json& record, const char* key, const std::optional<Instant>& date) {
  if (date) record[key] = isoString(*date);
}

}  // namespace

std::string mapAvailability(Availability availability) {
  for (const auto& [value, name] : kAvailabilityNames)
    if (value == availability) return name;
  return "notSupported";
}

Json mapEvent(const Event& event) {
  Json record = {{"id", event.id},
                 {"title", event.title.value_or("")},
                 {"allDay", event.allDay},
                 {"availability", mapAvailability(event.availability)}};
  // Every event from the store, and every event the bridge saves, has both
  // dates; should one still be missing, its key is left out rather than null.
  addDate(record, "startDate", event.startDate);
  addDate(record, "endDate", event.endDate);
  addText(record, "location", event.location);
  addText(record, "notes", event.notes);
  addText(record, "url", event.url);
  addDate(record, "occurrenceDate", event.occurrenceDate);
  addText(record, "timeZone", event.timeZone);
  if (auto rule = mapRecurrenceRule(event.recurrenceRules)) {
    record["recurrence"] = (*rule)["frequency"];
    record["recurrenceRule"] = std::move(*rule);
  }
  return record;
}

}  // namespace relay
