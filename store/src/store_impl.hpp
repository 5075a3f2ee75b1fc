// The inside of CalendarStore, shared by the files that implement its parts
// (calendars and access, events, reminders, administration).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_series.hpp"
#include "relay/calendar_store.hpp"
#include "relay/civil_time.hpp"
#include "sqlite_db.hpp"

namespace relay {

struct CalendarStore::Impl {
  std::filesystem::path path;
  ConsentPrompt prompt;
  std::unique_ptr<sql::Database> db;  // null when the file cannot be used
  std::string failure;                // why, when `db` is null

  // The open database, or the StoreError that says why there is none.
  sql::Database& database();
};

std::vector<Calendar> loadCalendars(sql::Database& db, std::optional<EntityType> type);
std::optional<Calendar> loadCalendar(sql::Database& db, const std::string& id);
std::optional<std::string> defaultCalendarId(sql::Database& db, EntityType type);

struct ItemRow {
  std::string uuid;
  std::string icalUid;
  std::string calendarId;
  EntityType kind = EntityType::event;
  std::string ical;
};
std::optional<ItemRow> loadItem(sql::Database& db, const std::string& uuid);
void deleteItem(sql::Database& db, const std::string& uuid);

// Items whose indexed bounds lie at most this far apart are found by their
// start alone: a window query reads those starting in [start - kShortSpan,
// end), then the few long ones whose bounds overlap the window.
inline constexpr int64_t kShortSpan = 8LL * 86400000;

// Inserts or replaces an event item with its indexed bounds and, for a
// non-repeating event without overrides, its decoded columns.
void storeEventItem(sql::Database& db, const std::string& uuid, const std::string& calendarId,
                    const EventSeries& series);

// Throws the StoreError of a calendar that cannot take an item of `type`.
Calendar writableCalendar(sql::Database& db, const std::optional<std::string>& id, EntityType type);

// Reminders: inserts or replaces one VTODO item with its decoded columns.
// `created` and `modified` give the exact (millisecond) dates that the
// VTODO holds only to the second, so that fetches keep creation order.
void storeReminderItem(sql::Database& db, const std::string& uuid, const std::string& calendarId,
                       icalcomponent* todo, std::optional<Instant> created = std::nullopt,
                       std::optional<Instant> modified = std::nullopt);

}  // namespace relay
