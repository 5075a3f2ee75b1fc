/*
 * Renders a CalendarListing two ways. listingText writes the sources, then an event section and a
 * reminder section with one line per calendar. listingJson builds the same facts as a JSON object.
 * Both mark a calendar as default by comparing its id with the listing's default for its own type.
 */
#include "calendar_listing.hpp"

#include <sstream>

namespace relay::tool {
namespace {

// Absent text becomes JSON null rather than a missing key, so each key is always present.
Json optionalText(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// An absent default never equals an id, so with no default nothing is marked.
bool isDefault(const CalendarListing& listing, const Calendar& calendar) {
  const auto& defaultId = calendar.type == EntityType::event ? listing.defaultEventCalendar
                                                             : listing.defaultReminderList;
  return defaultId == calendar.id;
}

void writeCalendarLine(std::ostream& out, const CalendarListing& listing,
                       const Calendar& calendar) {
  // A default calendar's line starts with "* " and any other with two spaces, so titles line up; a
  // missing colour or source prints "none".
  out << (isDefault(listing, calendar) ? "* " : "  ") << calendar.title << "  " << calendar.id
      << "  colour " << calendar.color.value_or("none") << "  source "
      << (calendar.source ? calendar.source->title : "none");
  if (!calendar.allowsModifications) out << "  read-only";
  if (!calendar.supportsAvailability) out << "  no-availability";
  out << '\n';
}

void writeSection(std::ostream& out, const CalendarListing& listing, EntityType type,
                  const char* heading) {
  out << heading << '\n';
  // Filters the whole list by type, so each section is right whatever order the calendars come in.
  for (const auto& calendar : listing.calendars) {
    if (calendar.type == type) writeCalendarLine(out, listing, calendar);
  }
}

}  // namespace

std::string listingText(const CalendarListing& listing) {
  std::ostringstream out;
  out << "Sources\n";
  for (const auto& source : listing.sources)
    out << "  " << source.title << "  " << source.id << '\n';
  writeSection(out, listing, EntityType::event, "Event calendars");
  writeSection(out, listing, EntityType::reminder, "Reminder lists");
  out << "(* default for new items)\n";
  return out.str();
}

Json listingJson(const CalendarListing& listing) {
  Json sources = Json::array();
  for (const auto& source : listing.sources) {
    sources.push_back({{"id", source.id}, {"title", source.title}});
  }
  Json calendars = Json::array();
  for (const auto& calendar : listing.calendars) {
    // "events" for event calendars, "reminders" for every other type.
    calendars.push_back({
        {"id", calendar.id},
        {"title", calendar.title},
        {"type", calendar.type == EntityType::event ? "events" : "reminders"},
        {"color", optionalText(calendar.color)},
        {"source", calendar.source
                       ? Json{{"id", calendar.source->id}, {"title", calendar.source->title}}
                       : Json(nullptr)},
        {"allowsModifications", calendar.allowsModifications},
        {"supportsAvailability", calendar.supportsAvailability},
        {"isDefault", isDefault(listing, calendar)},
    });
  }
  return {{"sources", std::move(sources)},
          {"calendars", std::move(calendars)},
          {"defaults",
           {{"events", optionalText(listing.defaultEventCalendar)},
            {"reminders", optionalText(listing.defaultReminderList)}}}};
}

}  // namespace relay::tool
