#include "sqlite_db.hpp"

#include "relay/store.hpp"

namespace relay::sql {

void check(sqlite3* db, int code, const char* what) {
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw StoreError(std::string("The calendar store could not ") + what + ": " + message + ".");
}

Statement& Statement::reset() {
  sqlite3_reset(statement_.get());
  sqlite3_clear_bindings(statement_.get());
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  check(sqlite3_db_handle(statement_.get()),
        sqlite3_bind_int64(statement_.get(), index, static_cast<sqlite3_int64>(value)),
        "bind a value");
  return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
  check(sqlite3_db_handle(statement_.get()),
        sqlite3_bind_text(statement_.get(), index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT),
        "bind a value");
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, *value) : bindNull(index);
}

Statement& Statement::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
  check(sqlite3_db_handle(statement_.get()), sqlite3_bind_null(statement_.get(), index),
        "bind a value");
  return *this;
}

bool Statement::step() {
  int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  sqlite3* db = sqlite3_db_handle(statement_.get());
  std::string message = sqlite3_errmsg(db);
  sqlite3_reset(statement_.get());
  throw StoreError("The calendar store could not be read or written: " + message + ".");
}

void Statement::run() {
  while (step()) {
  }
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

int64_t Statement::integer(int column) const {
  return static_cast<int64_t>(sqlite3_column_int64(statement_.get(), column));
}

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(statement_.get(), column);
  if (!bytes) return {};
  auto size = static_cast<size_t>(sqlite3_column_bytes(statement_.get(), column));
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

std::optional<std::string> Statement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

std::optional<int64_t> Statement::optionalInteger(int column) const {
  if (isNull(column)) return std::nullopt;
  return integer(column);
}

Database::Database(const std::filesystem::path& path, int flags) {
  sqlite3* raw = nullptr;
  int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  db_.reset(raw);
  if (code != SQLITE_OK) {
    std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(code);
    throw StoreError("The calendar store at " + path.string() + " could not be opened: " + message +
                     ".");
  }
  sqlite3_extended_result_codes(raw, 1);
  // Replaces SQLite's own automatic checkpoint (at 1000 pages).
  sqlite3_wal_hook(raw, &Database::afterCommit, this);
}

Statement& Database::prepare(const std::string& sql) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) return found->second->reset();
  sqlite3_stmt* raw = nullptr;
  check(db_.get(),
        sqlite3_prepare_v3(db_.get(), sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &raw, nullptr),
        "prepare a query");
  auto& slot = statements_[sql];
  slot = std::make_unique<Statement>(raw);
  return *slot;
}

void Database::execute(const std::string& sql) {
  check(db_.get(), sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr),
        "run a statement");
}

int64_t Database::changes() const { return sqlite3_changes64(db_.get()); }

void Database::setBusyTimeout(std::chrono::milliseconds timeout) {
  check(db_.get(), sqlite3_busy_timeout(db_.get(), static_cast<int>(timeout.count())),
        "set its lock timeout");
  busyTimeout_ = timeout;
}

int Database::afterCommit(void* self, sqlite3*, const char*, int walFrames) {
  // Processes end without closing their connection, so SQLite's checkpoint at
  // the last close never runs, and a new process reads every frame of the WAL
  // to rebuild its index before its first query. Emptying the WAL once it
  // holds kWalFramesKept frames bounds that read (a quarter of a megabyte)
  // while a write pays for a checkpoint only every dozen commits or so. The
  // change is durable in the WAL already; a checkpoint only moves it.
  if (walFrames >= kWalFramesKept) static_cast<Database*>(self)->emptyWalIfIdle();
  return SQLITE_OK;
}

void Database::emptyWalIfIdle() {
  // TRUNCATE waits through the busy handler for other readers and writers;
  // without one it gives up at once with SQLITE_BUSY, which is fine: the
  // frames stay in the WAL, where every connection finds them, and a later
  // commit tries again.
  sqlite3_busy_timeout(db_.get(), 0);
  sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db_.get(), static_cast<int>(busyTimeout_.count()));
}

Transaction::Transaction(Database& db)
    : db_(db), nested_(sqlite3_get_autocommit(db.handle()) == 0) {
  db_.prepare(nested_ ? "SAVEPOINT nested" : "BEGIN IMMEDIATE").run();
}

Transaction::~Transaction() {
  if (done_) return;
  if (nested_) {
    sqlite3_exec(db_.handle(), "ROLLBACK TO nested; RELEASE nested", nullptr, nullptr, nullptr);
  } else {
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::commit() {
  db_.prepare(nested_ ? "RELEASE nested" : "COMMIT").run();
  done_ = true;
}

}  // namespace relay::sql
