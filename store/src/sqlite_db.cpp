#include "sqlite_db.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "relay/store.hpp"

namespace relay::sql {
namespace {

// The errno behind an I/O failure on `db`: the one SQLite noted with the
// failure, or else the last one of the database file (SQLite may have made
// other failing calls, rolling back, by the time it noted one).
int systemError(sqlite3* db) {
  if (int noted = sqlite3_system_errno(db); noted == EFBIG || noted == ENOSPC || noted == EDQUOT)
    return noted;
  int lastOfFile = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &lastOfFile) != SQLITE_OK) return 0;
  return lastOfFile;
}

// SQLite's text for a failure, or a plainer one where SQLite's says only
// "disk I/O error": a write past the limit on file size (EFBIG, with
// SIGXFSZ ignored) or onto a full disk.
std::string failureText(sqlite3* db, int code) {
  if (db && (code & 0xff) == SQLITE_IOERR) {
    switch (systemError(db)) {
      case EFBIG:
        return "the store file could not grow, as it reached the limit on the size of files";
      case ENOSPC:
        return "the disk is full";
      case EDQUOT:
        return "the disk quota is used up";
      default:
        break;
    }
  }
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

constexpr const char* kSavepoint = "SAVEPOINT relay_nested";
constexpr const char* kReleaseSavepoint = "RELEASE relay_nested";
constexpr const char* kUndoSavepoint = "ROLLBACK TO relay_nested; RELEASE relay_nested";

[[noreturn]] void throwUndone() {
  throw StoreError(
      "The calendar store could not finish the change: a step of it failed and the whole change "
      "was undone. Nothing was saved.");
}

}  // namespace

void check(sqlite3* db, int code, const char* what) {
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
  throw StoreError(std::string("The calendar store could not ") + what + ": " +
                   failureText(db, code) + ".");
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
  std::string message = failureText(db, code);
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
  if (const char* wal = sqlite3_filename_wal(sqlite3_db_filename(raw, "main"))) walPath_ = wal;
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

void Database::setCheckpointOnClose(bool checkpoint) {
  check(db_.get(),
        sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, checkpoint ? 0 : 1, nullptr),
        "set how it closes");
}

bool Database::walIsEmpty() const {
  struct stat info {};
  if (::stat(walPath_.c_str(), &info) != 0) return errno == ENOENT;
  return static_cast<std::uintmax_t>(info.st_size) <= kWalHeaderSize;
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
    : db_(db), outermost_(db.transactionDepth_ == 0 && sqlite3_get_autocommit(db.handle())) {
  if (outermost_) {
    db_.prepare("BEGIN IMMEDIATE").run();
    // Looked at with the write lock held: no other connection can add
    // frames or empty the WAL until this transaction ends.
    if (db_.beforeCommit_) walWasEmpty_ = db_.walIsEmpty();
  } else {
    // SQLite rolls a transaction back by itself after some failures (a full
    // disk, an I/O error); a savepoint begun then would start a transaction
    // of its own and commit part of a change on release.
    if (sqlite3_get_autocommit(db_.handle())) throwUndone();  // only inside ours
    db_.prepare(kSavepoint).run();
  }
  ++db_.transactionDepth_;
}

Transaction::~Transaction() {
  if (done_) return;
  sqlite3_exec(db_.handle(), outermost_ ? "ROLLBACK" : kUndoSavepoint, nullptr, nullptr, nullptr);
  finish();
}

void Transaction::commit() {
  if (outermost_) {
    if (sqlite3_get_autocommit(db_.handle())) throwUndone();
    if (db_.beforeCommit_) db_.beforeCommit_(db_, walWasEmpty_);
    db_.prepare("COMMIT").run();
  } else {
    db_.prepare(kReleaseSavepoint).run();
  }
  finish();
}

void Transaction::finish() {
  done_ = true;
  --db_.transactionDepth_;
}

}  // namespace relay::sql
