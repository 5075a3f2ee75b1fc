// A thin RAII layer over SQLite: one connection, statements prepared once and
// reused, and write transactions begun IMMEDIATE. Failures throw StoreError.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace relay::sql {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// A prepared statement owned by its Database. Bind with 1-based indexes; each
// use starts with `reset()` so a cached statement never carries old bindings.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}

  Statement& reset();
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, const std::string& value);
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const std::optional<int64_t>& value);
  Statement& bindNull(int index);

  // Steps once: true while a row is available.
  bool step();
  // Steps once and answers `read(row)` of the first row, absent when there is
  // none. The statement is reset afterwards, also when `read` throws, so that
  // it keeps no read transaction open.
  template <class Read>
  auto one(Read&& read) -> std::optional<std::invoke_result_t<Read&, const Statement&>> {
    struct ResetAfter {
      Statement& statement;
      ~ResetAfter() { statement.reset(); }
    } resetAfter{*this};
    if (!step()) return std::nullopt;
    return read(static_cast<const Statement&>(*this));
  }
  // Steps to completion, for statements that return no rows.
  void run();

  bool isNull(int column) const;
  int64_t integer(int column) const;
  std::string text(int column) const;  // "" for NULL
  std::optional<std::string> optionalText(int column) const;
  std::optional<int64_t> optionalInteger(int column) const;

 private:
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement_;
};

class Database {
 public:
  // Opens an existing file with `flags` (SQLITE_OPEN_*); throws StoreError.
  Database(const std::filesystem::path& path, int flags);
  // SQLite holds a pointer to the object (the commit hook): it stays put.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The cached statement for `sql`, reset and ready to bind.
  Statement& prepare(const std::string& sql);
  // Runs one or more statements without parameters.
  void execute(const std::string& sql);
  int64_t changes() const;
  sqlite3* handle() const { return db_.get(); }

  // How long a statement waits for another connection's lock.
  void setBusyTimeout(std::chrono::milliseconds timeout);

  // Whether closing the connection copies the WAL into the database file
  // (SQLite's default). Off while a file is still being checked, so that a
  // refusal closes without merging a WAL that may not belong to the file.
  void setCheckpointOnClose(bool checkpoint);

  // Runs inside every outermost write transaction just before its COMMIT.
  // `walWasEmpty`: the WAL held no frames when the transaction began, so the
  // database file alone held everything committed before it.
  using CommitHook = std::function<void(Database&, bool walWasEmpty)>;
  void setBeforeCommit(CommitHook hook) { beforeCommit_ = std::move(hook); }

  // Whether the WAL file is absent or holds no frame (only our TRUNCATE
  // checkpoints and the checkpoint at the last close empty it).
  bool walIsEmpty() const;

 private:
  friend class Transaction;

  // Called by SQLite after every commit in WAL mode; empties the WAL once it
  // holds kWalFramesKept frames.
  static int afterCommit(void* self, sqlite3* db, const char* schema, int walFrames);
  static constexpr int kWalFramesKept = 64;
  // Copies the WAL into the database file and empties the WAL, unless
  // another connection is using it: then it returns at once and leaves the
  // WAL to a later commit. A no-op outside WAL mode.
  void emptyWalIfIdle();

  std::unique_ptr<sqlite3, ConnectionCloser> db_;
  std::string walPath_;
  std::chrono::milliseconds busyTimeout_{0};
  CommitHook beforeCommit_;
  int transactionDepth_ = 0;  // open Transaction objects, outermost included
  std::map<std::string, std::unique_ptr<Statement>> statements_;
};

// The size of a WAL file's header; frames follow it.
inline constexpr std::uintmax_t kWalHeaderSize = 32;

// Throws StoreError with the connection's message when `code` is a failure.
void check(sqlite3* db, int code, const char* what);

// One write transaction, begun IMMEDIATE so that the write lock is taken (or
// the busy timeout waited out) before anything is read for the change. Rolled
// back unless committed.
//
// Transactions nest: one begun while the connection is inside a transaction
// (another Transaction's) is a SAVEPOINT inside it, released by commit() and rolled back (to where
// it began) otherwise; its changes last only if the outermost one commits. Only the outermost runs
// BEGIN IMMEDIATE, the commit hook and COMMIT.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  // Ends the transaction as far as the connection's count is concerned.
  void finish();

  Database& db_;
  bool outermost_;
  bool walWasEmpty_ = false;
  bool done_ = false;
};

}  // namespace relay::sql
