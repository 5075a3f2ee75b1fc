// What `relay-store calendars` shows: the store's sources, calendars and
// reminder lists with the defaults, as text for people or as JSON for scripts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "relay/json.hpp"
#include "relay/store.hpp"

namespace relay::tool {

struct CalendarListing {
  std::vector<Source> sources;
  std::vector<Calendar> calendars;  // event calendars first, then reminder lists
  std::optional<std::string> defaultEventCalendar;
  std::optional<std::string> defaultReminderList;
  bool operator==(const CalendarListing&) const = default;
};

// One line per source and per calendar; the defaults marked with "*".
std::string listingText(const CalendarListing& listing);

// {"sources": [{"id","title"}], "calendars": [{"id", "title", "type"
// ("events"|"reminders"), "color" (text or null), "source" ({"id","title"} or
// null), "allowsModifications", "supportsAvailability", "isDefault"}],
// "defaults": {"events": id or null, "reminders": id or null}}.
Json listingJson(const CalendarListing& listing);

}  // namespace relay::tool
