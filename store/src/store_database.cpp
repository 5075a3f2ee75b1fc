#include "store_database.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "relay/store.hpp"
#include "uuid.hpp"

namespace relay {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSchema = R"sql(
CREATE TABLE sources(
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL);
CREATE TABLE calendars(
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  entity_type INTEGER NOT NULL,
  color TEXT,
  source_id TEXT REFERENCES sources(id) ON DELETE SET NULL,
  allows_modifications INTEGER NOT NULL DEFAULT 1,
  supports_availability INTEGER NOT NULL DEFAULT 1);
CREATE TABLE defaults(
  entity_type INTEGER PRIMARY KEY,
  calendar_id TEXT REFERENCES calendars(id) ON DELETE CASCADE);
CREATE TABLE access_decisions(
  entity_type INTEGER PRIMARY KEY,
  status INTEGER NOT NULL);
-- One row per calendar item. `ical` is the item's iCalendar text (an event's
-- master VEVENT with its RECURRENCE-ID overrides, or a VTODO); the columns
-- after it repeat decoded values so that listings need not parse it.
CREATE TABLE items(
  uuid TEXT PRIMARY KEY,
  ical_uid TEXT NOT NULL,
  calendar_id TEXT NOT NULL REFERENCES calendars(id) ON DELETE CASCADE,
  kind INTEGER NOT NULL,
  ical TEXT NOT NULL,
  first_start INTEGER NOT NULL DEFAULT 0,  -- ms since the epoch, widened
  last_end INTEGER NOT NULL DEFAULT 0,     -- ms; 9999-12-31 for open series
  simple INTEGER NOT NULL DEFAULT 0,       -- 1: an event read from the columns alone
  long_span INTEGER NOT NULL DEFAULT 0,    -- 1: last_end - first_start exceeds kShortSpan
  title TEXT, location TEXT, notes TEXT, url TEXT,
  start_text TEXT, end_text TEXT, start_zone TEXT, end_zone TEXT, availability INTEGER,
  priority INTEGER, completed INTEGER, completion_date INTEGER,
  created INTEGER, modified INTEGER, due TEXT, alarms TEXT, rules TEXT);
CREATE INDEX items_by_start ON items(kind, long_span, first_start);
CREATE INDEX items_by_calendar ON items(calendar_id, kind);
-- Covers a reminder fetch, so that it reads no table rows at all.
CREATE INDEX items_reminders ON items(calendar_id, created, uuid, title, notes, priority,
  completed, completion_date, modified, due, alarms, rules) WHERE kind = 1;
)sql";

struct Header {
  bool empty = false;
  bool sqlite = false;
  int32_t applicationId = 0;
  int32_t userVersion = 0;
};

int32_t bigEndian(const std::array<unsigned char, 100>& bytes, size_t at) {
  return static_cast<int32_t>((uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
                              (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]});
}

// Reads the 100-byte database header straight from the file. The schema is
// created under a rollback journal, so our application id and version are in
// the main file before the store ever switches to WAL, and they never change
// afterwards except by a migration.
Header readHeader(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw StoreError("The calendar store at " + path.string() + " could not be read.");
  std::array<unsigned char, 100> bytes{};
  in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  Header header;
  auto got = in.gcount();
  if (got == 0) {
    header.empty = true;
    return header;
  }
  header.sqlite = got == 100 && std::memcmp(bytes.data(), "SQLite format 3", 16) == 0;
  if (header.sqlite) {
    header.userVersion = bigEndian(bytes, 60);
    header.applicationId = bigEndian(bytes, 68);
  }
  return header;
}

[[noreturn]] void refuseFile(const fs::path& path, const std::string& why) {
  throw StoreError("The file " + path.string() + " cannot be used as the calendar store: " + why +
                   ". It was left unchanged.");
}

void checkHeader(const fs::path& path, const Header& header) {
  if (header.empty) return;
  if (!header.sqlite) refuseFile(path, "it is not an SQLite database");
  if (header.applicationId != kApplicationId)
    refuseFile(path, "it is a database of another program");
  if (header.userVersion > kSchemaVersion)
    refuseFile(path, "it was written by a newer version (schema " +
                         std::to_string(header.userVersion) + ", this version knows " +
                         std::to_string(kSchemaVersion) + ")");
}

void createFolder(const fs::path& folder) {
  std::error_code error;
  if (folder.empty() || fs::exists(folder, error)) return;
  fs::create_directories(folder.parent_path(), error);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw StoreError("The folder " + folder.string() +
                     " could not be created: " + std::strerror(errno) + ".");
}

// Creates the file with mode 0600 unless it exists; SQLite gives its -wal and
// -shm files the same mode.
void createFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    throw StoreError("The calendar store " + path.string() +
                     " could not be created: " + std::strerror(errno) + ".");
  }
}

void insertFirstRows(sql::Database& db) {
  std::string source = makeUuid();
  db.prepare("INSERT INTO sources(id, title) VALUES(?1, 'Local')").bind(1, source).run();
  struct First {
    const char* title;
    EntityType type;
  };
  for (First first :
       {First{"Calendar", EntityType::event}, First{"Reminders", EntityType::reminder}}) {
    std::string id = makeUuid();
    db.prepare("INSERT INTO calendars(id, title, entity_type, source_id) VALUES(?1, ?2, ?3, ?4)")
        .bind(1, id)
        .bind(2, std::string(first.title))
        .bind(3, int64_t{static_cast<int>(first.type)})
        .bind(4, source)
        .run();
    db.prepare("INSERT INTO defaults(entity_type, calendar_id) VALUES(?1, ?2)")
        .bind(1, int64_t{static_cast<int>(first.type)})
        .bind(2, id)
        .run();
  }
}

int64_t pragmaValue(sql::Database& db, const std::string& pragma) {
  auto& statement = db.prepare("PRAGMA " + pragma);
  int64_t value = statement.step() ? statement.integer(0) : 0;
  statement.reset();  // an unfinished statement would keep its read transaction open
  return value;
}

// Creates the schema in an empty database, under the rollback journal. Two
// processes opening a new store at once serialise on the IMMEDIATE lock; the
// second finds the schema made.
void initialise(sql::Database& db, const fs::path& path) {
  sql::Transaction transaction(db);
  auto& count = db.prepare("SELECT count(*) FROM sqlite_master");
  int64_t objects = count.step() ? count.integer(0) : 0;
  count.reset();
  if (objects == 0) {
    db.execute(kSchema);
    insertFirstRows(db);
    db.execute("PRAGMA application_id = " + std::to_string(kApplicationId));
    db.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  } else if (pragmaValue(db, "application_id") != kApplicationId) {
    refuseFile(path, "it is a database of another program");
  }
  transaction.commit();
}

}  // namespace

std::unique_ptr<sql::Database> openStoreDatabase(const fs::path& path) {
  createFolder(path.parent_path());
  createFile(path);
  Header header = readHeader(path);
  checkHeader(path, header);
  // One connection per store object, used by one thread at a time (the
  // request threads run while the caller waits for them): SQLite's own
  // per-call locking would only cost time.
  auto db = std::make_unique<sql::Database>(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  db->setBusyTimeout(std::chrono::seconds(10));
  db->execute("PRAGMA foreign_keys = ON");
  db->execute("PRAGMA synchronous = FULL");
  if (header.empty) initialise(*db, path);
  if (pragmaValue(*db, "application_id") != kApplicationId)
    refuseFile(path, "it is a database of another program");
  auto& mode = db->prepare("PRAGMA journal_mode = WAL");
  if (!mode.step() || mode.text(0) != "wal")
    throw StoreError("The calendar store " + path.string() + " could not use its journal.");
  // PRAGMA journal_mode leaves its statement open otherwise.
  mode.reset();
  db->execute("PRAGMA synchronous = FULL");
  return db;
}

}  // namespace relay
