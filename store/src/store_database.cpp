#include "store_database.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "relay/store.hpp"
#include "uuid.hpp"

namespace relay {
namespace {

namespace fs = std::filesystem;

// A table of the schema, with the text SQLite keeps for it in sqlite_master.
// Opening compares a file's tables with these, so the text of a released
// version's tables never changes; a change is a new version with an upgrade.
struct Table {
  const char* name;
  int since;  // the schema version that added it
  const char* sql;
};

// `items` holds one row per calendar item: `ical` is the item's iCalendar text
// (an event's master VEVENT with its RECURRENCE-ID overrides, or a VTODO); the
// columns after it repeat decoded values so that listings need not parse it.
//
// `store_state` holds one row that binds a WAL to the database file it belongs
// to. SQLite applies whatever -wal file lies beside a database, whoever wrote
// it; a WAL of another database, or one left beside a store file that a backup
// replaced, would damage the store. `store_uuid` names the store (a copy of
// the file keeps it), `generation` counts its committed write transactions and
// `wal_base` is the generation the database file held when the current WAL
// began (or, after SQLite reused a WAL file without emptying it, an earlier
// one). A WAL belongs to the file when, read through the WAL, the store has the
// file's uuid and wal_base <= the file's own generation <= its generation.
constexpr Table kTables[] = {
    {"sources", 1, R"sql(CREATE TABLE sources(
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL))sql"},
    {"calendars", 1, R"sql(CREATE TABLE calendars(
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  entity_type INTEGER NOT NULL,
  color TEXT,
  source_id TEXT REFERENCES sources(id) ON DELETE SET NULL,
  allows_modifications INTEGER NOT NULL DEFAULT 1,
  supports_availability INTEGER NOT NULL DEFAULT 1))sql"},
    {"defaults", 1, R"sql(CREATE TABLE defaults(
  entity_type INTEGER PRIMARY KEY,
  calendar_id TEXT REFERENCES calendars(id) ON DELETE CASCADE))sql"},
    {"access_decisions", 1, R"sql(CREATE TABLE access_decisions(
  entity_type INTEGER PRIMARY KEY,
  status INTEGER NOT NULL))sql"},
    {"items", 1, R"sql(CREATE TABLE items(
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
  created INTEGER, modified INTEGER, due TEXT, alarms TEXT, rules TEXT))sql"},
    {"store_state", 2, R"sql(CREATE TABLE store_state(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  store_uuid TEXT NOT NULL,
  generation INTEGER NOT NULL,
  wal_base INTEGER NOT NULL))sql"},
};

constexpr const char* kIndexes = R"sql(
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
  uint32_t pageSize = 0;
};

struct StoreState {
  std::string uuid;
  int64_t generation = 0;
  int64_t walBase = 0;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

uint32_t bigEndian(const unsigned char* bytes, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i) value = (value << 8) | bytes[i];
  return value;
}

std::string errnoText() { return std::strerror(errno); }

[[noreturn]] void refuseFile(const fs::path& path, const std::string& why) {
  throw StoreError("The file " + path.string() + " cannot be used as the calendar store: " + why +
                   ". It was left unchanged.");
}

[[noreturn]] void refuseDamaged(const fs::path& path, const std::string& what) {
  throw StoreError("The calendar store " + path.string() + " is damaged: " + what +
                   ". It was left unchanged; restore it from a backup, or move it away to start "
                   "a new, empty store.");
}

[[noreturn]] void refuseWal(const fs::path& path) {
  const std::string wal = path.string() + "-wal";
  throw StoreError("The calendar store " + path.string() + " was not opened: the file " + wal +
                   " beside it holds changes that do not belong to it (they were written to "
                   "another database, or to another copy of the store file), and applying them "
                   "would damage the store. Both files were left unchanged. Move " +
                   wal + " out of the folder to use the store as " + path.string() + " holds it.");
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

// Group and other users may do nothing with the store's files: a file of the
// user's that allows more is narrowed (never widened: a read-only store stays
// read-only). `fd` is the open file, or -1 to change it by name.
void makePrivate(const fs::path& file, const struct stat& info, int fd) {
  const mode_t mode = info.st_mode & 07777;
  if ((mode & ~mode_t{0600}) == 0) return;
  const mode_t narrowed = mode & 0600;
  if ((fd >= 0 ? ::fchmod(fd, narrowed) : ::chmod(file.c_str(), narrowed)) != 0)
    throw StoreError("The file " + file.string() +
                     " of the calendar store is open to other users and could not be made "
                     "private: " +
                     errnoText() + ".");
}

// The folder holds the store, its WAL and its shared-memory index, and anyone
// who may write in it may replace any of them: it must be the user's own and
// closed to others. A folder of the user's that is open to others is made
// private; a folder of another user is refused.
void prepareFolder(const fs::path& store) {
  const fs::path folder = store.has_parent_path() ? store.parent_path() : fs::path(".");
  const std::string named =
      "The folder " + folder.string() + " of the calendar store " + store.string();
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno != ENOENT) throw StoreError(named + " could not be read: " + errnoText() + ".");
    std::error_code ignored;
    fs::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      throw StoreError(named + " could not be created: " + errnoText() + ".");
    if (::stat(folder.c_str(), &info) != 0)
      throw StoreError(named + " could not be read: " + errnoText() + ".");
  }
  if (!S_ISDIR(info.st_mode)) throw StoreError(named + " is not a folder. Nothing was changed.");
  if (info.st_uid != ::geteuid())
    throw StoreError(named +
                     " belongs to another user, who could replace the store in it, so the store "
                     "was not opened. Nothing was changed.");
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), info.st_mode & 0700) != 0)
    throw StoreError(named +
                     " is open to other users and could not be made private: " + errnoText() + ".");
}

// Checks the WAL or the shared-memory index beside the store, which SQLite
// opens and writes itself: like the store file, it must be a regular file of
// the user's, private to them. Answers its size, or nothing when there is none.
std::optional<std::uintmax_t> checkCompanion(const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw StoreError("The file " + file.string() +
                     " beside the calendar store could not be read: " + errnoText() + ".");
  }
  if (!S_ISREG(info.st_mode))
    throw StoreError("The file " + file.string() + " beside the calendar store is " +
                     kindOf(info.st_mode) +
                     ", which SQLite cannot use, so the store was not opened. Nothing was "
                     "changed.");
  if (info.st_uid != ::geteuid())
    throw StoreError("The file " + file.string() +
                     " beside the calendar store belongs to another user, so the store was not "
                     "opened. Nothing was changed.");
  makePrivate(file, info, -1);
  return static_cast<std::uintmax_t>(info.st_size);
}

// Opens the store file for reading its header and its binding to the WAL,
// creating it (empty, 0600) when there is none. It never blocks (a named pipe
// in its place) and never follows a symbolic link: a link would lead out of
// the private folder, and SQLite would keep the WAL beside the link's target.
FileDescriptor openStoreFile(const fs::path& path) {
  constexpr int kRead = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path.c_str(), kRead);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), kRead);  // made by another process
    if (fd < 0 && errno != ELOOP)
      throw StoreError("The calendar store " + path.string() +
                       " could not be created: " + errnoText() + ".");
  }
  if (fd < 0) {
    if (errno == ELOOP)
      refuseFile(path,
                 "it is a symbolic link, and the store must be a file of its own in its folder");
    throw StoreError("The calendar store at " + path.string() +
                     " could not be read: " + errnoText() + ".");
  }
  FileDescriptor file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    throw StoreError("The calendar store at " + path.string() +
                     " could not be read: " + errnoText() + ".");
  if (!S_ISREG(info.st_mode)) refuseFile(path, std::string("it is ") + kindOf(info.st_mode));
  if (info.st_uid != ::geteuid()) refuseFile(path, "it belongs to another user");
  makePrivate(path, info, fd);
  return file;
}

// Reads the 100-byte database header straight from the file, without the WAL.
// The schema is created under a rollback journal, so a store's application id
// and version are in the file before it ever has a WAL.
Header readHeader(int fd, const fs::path& path) {
  std::array<unsigned char, 100> bytes{};
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
  if (got < 0)
    throw StoreError("The calendar store at " + path.string() +
                     " could not be read: " + errnoText() + ".");
  Header header;
  if (got == 0) {
    header.empty = true;
    return header;
  }
  header.sqlite = static_cast<size_t>(got) == bytes.size() &&
                  std::memcmp(bytes.data(), "SQLite format 3", 16) == 0;
  if (header.sqlite) {
    const uint32_t size = bigEndian(&bytes[16], 2);
    header.pageSize = size == 1 ? 65536 : size;
    header.userVersion = static_cast<int32_t>(bigEndian(&bytes[60], 4));
    header.applicationId = static_cast<int32_t>(bigEndian(&bytes[68], 4));
  }
  return header;
}

[[noreturn]] void refuseNewer(const fs::path& path, int64_t version) {
  refuseFile(path, "it was written by a newer version (schema " + std::to_string(version) +
                       ", this version knows " + std::to_string(kSchemaVersion) + ")");
}

void checkHeader(const fs::path& path, const Header& header) {
  if (header.empty) return;
  if (!header.sqlite) refuseFile(path, "it is not an SQLite database");
  if (header.applicationId != kApplicationId)
    refuseFile(path, "it is a database of another program");
  if (header.userVersion > kSchemaVersion) refuseNewer(path, header.userVersion);
  if (header.userVersion < 1) refuseDamaged(path, "it has no schema version");
}

// Reads one SQLite varint (1 to 9 bytes, big-endian, seven bits a byte but
// all eight in the ninth) from bytes[at, end); false when it runs past end.
bool readVarint(const std::vector<unsigned char>& bytes, size_t& at, size_t end, uint64_t& value) {
  value = 0;
  for (int n = 0; n < 9; ++n) {
    if (at >= end) return false;
    const unsigned char byte = bytes[at++];
    if (n == 8) {
      value = (value << 8) | byte;
      return true;
    }
    value = (value << 7) | (byte & 0x7f);
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// Reads a record's integer of serial type `type` (1-6, 8 or 9) at bytes[at],
// moving `at` past it.
std::optional<int64_t> recordInteger(const std::vector<unsigned char>& bytes, size_t& at,
                                     size_t end, uint64_t type) {
  if (type == 8) return 0;
  if (type == 9) return 1;
  static constexpr size_t kWidths[] = {0, 1, 2, 3, 4, 6, 8};
  if (type < 1 || type > 6 || kWidths[type] > end - at) return std::nullopt;
  uint64_t value = (bytes[at] & 0x80) ? ~uint64_t{0} : 0;  // sign-extended
  for (size_t i = 0; i < kWidths[type]; ++i) value = (value << 8) | bytes[at + i];
  at += kWidths[type];
  return static_cast<int64_t>(value);
}

// The row of store_state as the database file alone holds it, read from page
// `page`, the table's root, without SQLite (which would apply the WAL; a second
// connection that ignores it costs a second parse of the schema, a quarter of
// a small request). The table has one short row, so its root is a table leaf
// with one cell and no overflow; anything else answers nothing. The record
// holds NULL (the id, an alias of the rowid), the uuid and two integers.
// Format: https://www.sqlite.org/fileformat2.html, sections 1.6 and 2.1.
std::optional<StoreState> stateInFile(int fd, const Header& header, int64_t page) {
  const size_t size = header.pageSize;
  if (page < 2 || size < 512) return std::nullopt;
  std::vector<unsigned char> bytes(size);
  const off_t offset = static_cast<off_t>(page - 1) * static_cast<off_t>(size);
  if (::pread(fd, bytes.data(), size, offset) != static_cast<ssize_t>(size)) return std::nullopt;
  constexpr unsigned char kTableLeaf = 0x0D;
  if (bytes[0] != kTableLeaf || bigEndian(&bytes[3], 2) != 1) return std::nullopt;
  size_t at = bigEndian(&bytes[8], 2);
  uint64_t payload = 0, rowid = 0;
  if (!readVarint(bytes, at, size, payload) || !readVarint(bytes, at, size, rowid))
    return std::nullopt;
  if (rowid != 1 || payload > size - at) return std::nullopt;
  const size_t end = at + payload;
  const size_t recordStart = at;
  uint64_t headerSize = 0;
  if (!readVarint(bytes, at, end, headerSize) || headerSize > end - recordStart)
    return std::nullopt;
  const size_t headerEnd = recordStart + headerSize;
  std::vector<uint64_t> types;
  while (at < headerEnd && types.size() < 5) {
    uint64_t type = 0;
    if (!readVarint(bytes, at, headerEnd, type)) return std::nullopt;
    types.push_back(type);
  }
  if (types.size() != 4 || types[0] != 0 || types[1] < 13 || types[1] % 2 == 0) return std::nullopt;
  size_t body = headerEnd;
  const size_t uuidSize = (types[1] - 13) / 2;
  if (uuidSize > end - body) return std::nullopt;
  StoreState state;
  state.uuid.assign(reinterpret_cast<const char*>(&bytes[body]), uuidSize);
  body += uuidSize;
  auto generation = recordInteger(bytes, body, end, types[2]);
  auto walBase = generation ? recordInteger(bytes, body, end, types[3]) : std::nullopt;
  if (!walBase) return std::nullopt;
  state.generation = *generation;
  state.walBase = *walBase;
  return state;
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

// A new store's row: generation 0, which the commit that inserts it counts.
void insertStoreState(sql::Database& db) {
  db.prepare("INSERT INTO store_state(id, store_uuid, generation, wal_base) VALUES(1, ?1, 0, 0)")
      .bind(1, makeUuid())
      .run();
}

// Counts every write transaction, at its outermost commit (see store_state).
void countCommit(sql::Database& db, bool walWasEmpty) {
  db.prepare(
        "UPDATE store_state SET wal_base = CASE WHEN ?1 THEN generation ELSE wal_base END, "
        "generation = generation + 1")
      .bind(1, int64_t{walWasEmpty ? 1 : 0})
      .run();
}

int64_t pragmaValue(sql::Database& db, const std::string& pragma) {
  return db.prepare("PRAGMA " + pragma)
      .one([](const sql::Statement& row) { return row.integer(0); })
      .value_or(0);
}

// Creates the schema in an empty database, under the rollback journal. Two
// processes opening a new store at once serialise on the IMMEDIATE lock; the
// second finds the schema made and leaves the file to the checks of an
// existing one.
void initialise(sql::Database& db) {
  sql::Transaction transaction(db);
  const int64_t objects = db.prepare("SELECT count(*) FROM sqlite_master")
                              .one([](const sql::Statement& row) { return row.integer(0); })
                              .value_or(0);
  if (objects != 0) return;  // rolled back: nothing was written
  for (const Table& table : kTables) db.execute(table.sql);
  db.execute(kIndexes);
  insertFirstRows(db);
  insertStoreState(db);
  db.execute("PRAGMA application_id = " + std::to_string(kApplicationId));
  db.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  transaction.commit();
}

// Version 1 had no store_state; everything else stays as it is.
void upgradeFromVersion1(sql::Database& db) {
  sql::Transaction transaction(db);
  if (pragmaValue(db, "user_version") != 1) return;  // another process upgraded it meanwhile
  for (const Table& table : kTables)
    if (table.since == 2) db.execute(table.sql);
  insertStoreState(db);
  db.execute("PRAGMA user_version = 2");
  transaction.commit();
}

// SQLite's description of the last failure on `db`.
std::string lastFailure(sql::Database& db) { return sqlite3_errmsg(db.handle()); }

// Whether the last failure on `db` was about what the files hold (pages that
// do not form this database, a table that is not there) rather than about
// reading them at all (I/O, a full disk, a lock, memory), which says nothing
// about whose they are.
bool failedOnContent(sql::Database& db) {
  switch (sqlite3_extended_errcode(db.handle()) & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ERROR:
    case SQLITE_FORMAT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
      return true;
    default:
      return false;
  }
}

// What is wrong with the tables of a store of schema `version`, if anything.
// Sets `stateRootPage` to the root page of store_state.
std::optional<std::string> tablesProblem(sql::Database& db, int64_t version,
                                         int64_t& stateRootPage) {
  std::map<std::string, std::string, std::less<>> found;
  auto& rows = db.prepare("SELECT name, sql, rootpage FROM sqlite_master WHERE type = 'table'");
  while (rows.step()) {
    found.emplace(rows.text(0), rows.text(1));
    if (rows.text(0) == "store_state") stateRootPage = rows.integer(2);
  }
  for (const Table& table : kTables) {
    if (table.since > version) continue;
    auto it = found.find(std::string_view(table.name));
    if (it == found.end()) return std::string("its table \"") + table.name + "\" is missing";
    if (it->second != table.sql)
      return std::string("its table \"") + table.name + "\" is not the one this store keeps";
  }
  return std::nullopt;
}

// Whether the WAL, which holds frames, belongs to the file. The row of
// store_state is read through the WAL and, while its statement is still
// stepping (which keeps its read snapshot), the file's own row: until the
// statement is reset no checkpoint can copy frames past that snapshot into
// the file, nor empty the WAL, so the file's generation lies between the
// row's wal_base and generation when the WAL is the file's own.
//
// A file of version 1 carries nothing to compare: its WAL is taken as it is,
// unless the store in the WAL is of version 2, whose upgrade must then have
// begun in this WAL (its wal_base is 0). Throws StoreError when SQLite cannot
// read the row.
bool walBelongs(sql::Database& db, int fd, const Header& header, int64_t version,
                int64_t stateRootPage) {
  if (version < 2) return header.userVersion < 2;
  auto& row = db.prepare("SELECT store_uuid, generation, wal_base FROM store_state");
  if (!row.step()) return false;
  const StoreState wal{row.text(0), row.integer(1), row.integer(2)};
  bool belongs = header.userVersion < 2 && wal.walBase == 0;
  // The file may be read while another process checkpoints into it; a torn
  // read of the page gets one more try.
  for (int attempt = 0; attempt < 2 && !belongs && header.userVersion >= 2; ++attempt) {
    const auto file = stateInFile(fd, header, stateRootPage);
    belongs = file && file->uuid == wal.uuid && wal.walBase <= file->generation &&
              file->generation <= wal.generation;
  }
  row.reset();
  return belongs;
}

// Checks the store as SQLite reads it, WAL included, before anything is
// written: its application id, version and tables, and that a WAL with frames
// belongs to the file. Answers the schema version. Refusals leave the file and
// the WAL as they were (the caller's connection does not checkpoint on close).
int64_t checkContent(sql::Database& db, int fd, const Header& header, bool walHasFrames,
                     const fs::path& path) {
  int64_t applicationId = 0, version = 0;
  std::optional<std::string> problem;
  bool belongs = true;
  try {
    applicationId = pragmaValue(db, "application_id");
    version = pragmaValue(db, "user_version");
    const bool known = applicationId == kApplicationId && version >= 1 && version <= kSchemaVersion;
    int64_t stateRootPage = 0;
    if (known) problem = tablesProblem(db, version, stateRootPage);
    if (walHasFrames && known && !problem)
      belongs = walBelongs(db, fd, header, version, stateRootPage);
  } catch (const StoreError&) {
    if (!failedOnContent(db)) throw;
    if (walHasFrames) refuseWal(path);
    refuseDamaged(path, "SQLite cannot read it (" + lastFailure(db) + ")");
  }
  const bool ours = applicationId == kApplicationId;
  if (ours && version > kSchemaVersion) refuseNewer(path, version);
  if (walHasFrames && (!ours || version < 1 || problem || !belongs)) refuseWal(path);
  if (!ours) refuseFile(path, "it is a database of another program");
  if (version < 1) refuseDamaged(path, "it has no schema version");
  if (problem) refuseDamaged(path, *problem);
  return version;
}

}  // namespace

std::unique_ptr<sql::Database> openStoreDatabase(const fs::path& path) {
  prepareFolder(path);
  // The WAL is looked at before the file: a store has its schema in the file
  // before it ever has a WAL, so a file read as empty after frames were seen
  // is not one still being created by another process.
  const auto walSize = checkCompanion(path.string() + "-wal");
  checkCompanion(path.string() + "-shm");
  const FileDescriptor file = openStoreFile(path);
  const Header header = readHeader(file.get(), path);
  const bool walHasFrames = walSize && *walSize > sql::kWalHeaderSize;
  // SQLite would delete this WAL, and the store would start afresh over it.
  if (header.empty && walHasFrames) refuseWal(path);
  checkHeader(path, header);
  // One connection per store object, used by one thread at a time (the
  // request threads run while the caller waits for them): SQLite's own
  // per-call locking would only cost time.
  auto db = std::make_unique<sql::Database>(
      path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW);
  // Until the file has passed every check, closing must not merge the WAL
  // into it; every refusal below closes the connection by throwing.
  db->setCheckpointOnClose(false);
  db->setBusyTimeout(std::chrono::seconds(10));
  db->setBeforeCommit(countCommit);
  db->execute("PRAGMA foreign_keys = ON");
  // Nothing may read the file before checkContent but what it reads itself
  // (PRAGMA synchronous reads the schema): a read through a WAL of another
  // database fails with SQLite's own message, or succeeds with wrong pages.
  if (header.empty) {
    db->execute("PRAGMA synchronous = FULL");
    initialise(*db);
  }
  const int64_t version = checkContent(*db, file.get(), header, walHasFrames, path);
  db->execute("PRAGMA synchronous = FULL");
  auto& mode = db->prepare("PRAGMA journal_mode = WAL");
  if (!mode.step() || mode.text(0) != "wal")
    throw StoreError("The calendar store " + path.string() + " could not use its journal.");
  // PRAGMA journal_mode leaves its statement open otherwise.
  mode.reset();
  db->execute("PRAGMA synchronous = FULL");
  if (version == 1) upgradeFromVersion1(*db);
  // A listing reads the items of a year and their index several times over;
  // with SQLite's 2 MiB page cache a year of a busy calendar is read from the
  // file page by page four times. The cache grows only as pages are read.
  // (After the checks: like any pragma it reads the schema.)
  db->execute("PRAGMA cache_size = -32768");
  db->setCheckpointOnClose(true);
  return db;
}

}  // namespace relay
