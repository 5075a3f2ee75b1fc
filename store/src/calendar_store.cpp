#include <chrono>
#include <cstdlib>
#include <thread>

#include "store_database.hpp"
#include "store_impl.hpp"

namespace relay {
namespace {

constexpr const char* kCalendarColumns =
    "SELECT c.id, c.title, c.entity_type, c.color, c.allows_modifications, "
    "c.supports_availability, s.id, s.title FROM calendars c "
    "LEFT JOIN sources s ON s.id = c.source_id ";

Calendar calendarOf(const sql::Statement& row) {
  Calendar calendar;
  calendar.id = row.text(0);
  calendar.title = row.text(1);
  calendar.type = static_cast<EntityType>(row.integer(2));
  calendar.color = row.optionalText(3);
  calendar.allowsModifications = row.integer(4) != 0;
  calendar.supportsAvailability = row.integer(5) != 0;
  if (!row.isNull(6)) calendar.source = Source{row.text(6), row.text(7)};
  return calendar;
}

const char* entityWords(EntityType type) {
  return type == EntityType::event ? "calendars" : "reminders";
}

}  // namespace

std::filesystem::path defaultStorePath() {
  std::filesystem::path base;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home ? home : "") / ".local" / "share";
  }
  return base / "relay" / "store.sqlite3";
}

sql::Database& CalendarStore::Impl::database() {
  if (!db) throw StoreError(failure);
  return *db;
}

std::vector<Calendar> loadCalendars(sql::Database& db, std::optional<EntityType> type) {
  std::vector<Calendar> out;
  auto& rows =
      type ? db.prepare(std::string(kCalendarColumns) + "WHERE c.entity_type = ?1 ORDER BY c.rowid")
           : db.prepare(std::string(kCalendarColumns) + "ORDER BY c.rowid");
  if (type) rows.bind(1, int64_t{static_cast<int>(*type)});
  while (rows.step()) out.push_back(calendarOf(rows));
  return out;
}

std::optional<Calendar> loadCalendar(sql::Database& db, const std::string& id) {
  auto& rows = db.prepare(std::string(kCalendarColumns) + "WHERE c.id = ?1");
  rows.bind(1, id);
  return rows.one(calendarOf);
}

std::optional<std::string> defaultCalendarId(sql::Database& db, EntityType type) {
  auto& rows = db.prepare("SELECT calendar_id FROM defaults WHERE entity_type = ?1");
  rows.bind(1, int64_t{static_cast<int>(type)});
  return rows.one([](const sql::Statement& row) { return row.optionalText(0); })
      .value_or(std::nullopt);
}

std::optional<ItemRow> loadItem(sql::Database& db, const std::string& uuid) {
  auto& rows =
      db.prepare("SELECT uuid, ical_uid, calendar_id, kind, ical FROM items WHERE uuid = ?1");
  rows.bind(1, uuid);
  return rows.one([](const sql::Statement& row) {
    return ItemRow{row.text(0), row.text(1), row.text(2), static_cast<EntityType>(row.integer(3)),
                   row.text(4)};
  });
}

void deleteItem(sql::Database& db, const std::string& uuid) {
  db.prepare("DELETE FROM items WHERE uuid = ?1").bind(1, uuid).run();
}

Calendar writableCalendar(sql::Database& db, const std::optional<std::string>& id,
                          EntityType type) {
  return writableCalendarOf(id, id ? loadCalendar(db, *id) : std::nullopt, type);
}

CalendarStore::CalendarStore(std::filesystem::path path, ConsentPrompt prompt)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(path);
  impl_->prompt = std::move(prompt);
  try {
    impl_->db = openStoreDatabase(impl_->path);
  } catch (const std::exception& error) {
    impl_->db.reset();
    impl_->failure = error.what();
  }
}

CalendarStore::~CalendarStore() = default;

const std::filesystem::path& CalendarStore::path() const { return impl_->path; }

AuthStatus CalendarStore::authorizationStatus(EntityType type) {
  if (!impl_->db) return auth::notDetermined;
  try {
    auto& rows = impl_->db->prepare("SELECT status FROM access_decisions WHERE entity_type = ?1");
    rows.bind(1, int64_t{static_cast<int>(type)});
    return rows
        .one([](const sql::Statement& row) { return static_cast<AuthStatus>(row.integer(0)); })
        .value_or(auth::notDetermined);
  } catch (const StoreError&) {
    return auth::notDetermined;
  }
}

void CalendarStore::setAuthorizationStatus(EntityType type, std::optional<AuthStatus> status) {
  sql::Database& db = impl_->database();
  sql::Transaction transaction(db);
  if (status) {
    db.prepare("INSERT OR REPLACE INTO access_decisions(entity_type, status) VALUES(?1, ?2)")
        .bind(1, int64_t{static_cast<int>(type)})
        .bind(2, int64_t{*status})
        .run();
  } else {
    db.prepare("DELETE FROM access_decisions WHERE entity_type = ?1")
        .bind(1, int64_t{static_cast<int>(type)})
        .run();
  }
  transaction.commit();
}

void CalendarStore::requestFullAccess(EntityType type, AccessCompletion completion) {
  // The completion runs on a thread of ours, as the seam promises; joining
  // it before returning keeps the thread from outliving the store.
  std::thread worker([this, type, &completion] {
    bool granted = false;
    std::exception_ptr error;
    try {
      impl_->database();
      AuthStatus current = authorizationStatus(type);
      if (current == auth::fullAccess) {
        granted = true;
      } else if (current >= auth::restricted && current <= auth::writeOnly) {
        granted = false;
      } else {
        ConsentAnswer answer = impl_->prompt ? impl_->prompt(type) : ConsentAnswer::unavailable;
        switch (answer) {
          case ConsentAnswer::allow:
            setAuthorizationStatus(type, auth::fullAccess);
            granted = true;
            break;
          case ConsentAnswer::deny:
            setAuthorizationStatus(type, auth::denied);
            break;
          case ConsentAnswer::dismissed:
            break;
          case ConsentAnswer::unavailable:
            throw StoreError(std::string("Access to ") + entityWords(type) +
                             " needs your consent, but nobody could be asked (no display and no "
                             "terminal). Run `relay-store access " +
                             entityWords(type) + " grant` to allow it.");
        }
      }
    } catch (...) {
      granted = false;
      error = std::current_exception();
    }
    completion(granted, error);
  });
  worker.join();
}

void CalendarStore::changeAtomically(const std::function<void()>& change) {
  // The saves inside join this transaction; taking the write lock before the
  // first lookup is what keeps another writer out between read and save.
  sql::Database& db = impl_->database();
  sql::Transaction transaction(db);
  change();
  transaction.commit();
}

std::vector<Calendar> CalendarStore::calendars(EntityType type) {
  return loadCalendars(impl_->database(), type);
}

std::optional<Calendar> CalendarStore::calendarWithIdentifier(const std::string& id) {
  return loadCalendar(impl_->database(), id);
}

std::optional<Calendar> CalendarStore::defaultCalendar(EntityType type) {
  sql::Database& db = impl_->database();
  auto id = defaultCalendarId(db, type);
  return id ? loadCalendar(db, *id) : std::nullopt;
}

}  // namespace relay
