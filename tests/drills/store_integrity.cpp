/*
 * Opens SQLite files directly through the C API to check, change or sample them outside the store
 * library. Each function opens its own connection and gives the handle, and any prepared
 * statement, to a unique_ptr whose deleter closes or finalizes it, so every early return releases
 * them. Failures come back as message text rather than exceptions; for runSql an empty string
 * means the SQL ran.
 */
#include "store_integrity.hpp"

#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace relay::testing {
namespace {

// Deleter for the connection; it also runs on a handle left by a failed open, which SQLite still
// requires to be closed.
struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

}  // namespace

std::string integrityCheck(const std::filesystem::path& storeFile) {
  sqlite3* raw = nullptr;
  // Read-write without create: a WAL store left by a killed writer needs its
  // recovery, which a read-only connection may not run.
  const int opened = sqlite3_open_v2(storeFile.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, CloseDatabase> db(raw);
  if (opened != SQLITE_OK) return std::string("cannot open: ") + sqlite3_errstr(opened);
  // Waits up to ten seconds for a lock held by another connection instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db.get(), 10000);

  sqlite3_stmt* rawStatement = nullptr;
  if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &rawStatement, nullptr) !=
      SQLITE_OK) {
    return std::string("cannot prepare: ") + sqlite3_errmsg(db.get());
  }
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(rawStatement);
  std::string findings;
  int step = SQLITE_ROW;
  // integrity_check yields one text row per finding, or the single row "ok"; rows are joined with
  // newlines.
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    if (!findings.empty()) findings += '\n';
    findings += reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
  }
  // Any ending other than SQLITE_DONE keeps the rows already read and appends the error.
  if (step != SQLITE_DONE) return findings + "\nfailed: " + sqlite3_errmsg(db.get());
  return findings;
}

std::string runSql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* raw = nullptr;
  // sqlite3_open opens read-write and creates the file when it is missing.
  const int opened = sqlite3_open(file.c_str(), &raw);
  std::unique_ptr<sqlite3, CloseDatabase> db(raw);
  if (opened != SQLITE_OK) return std::string("cannot open: ") + sqlite3_errstr(opened);
  if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return sqlite3_errmsg(db.get());
  return "";
}

std::string walOfAnotherProgram(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path other = folder / "notes.db";
  sqlite3* raw = nullptr;
  // Return codes go unchecked here; a WAL file that cannot be read yields an empty string.
  sqlite3_open(other.c_str(), &raw);
  std::unique_ptr<sqlite3, CloseDatabase> db(raw);
  sqlite3_exec(db.get(),
               "PRAGMA journal_mode = WAL; CREATE TABLE notes(text TEXT); "
               "INSERT INTO notes VALUES('theirs');",
               nullptr, nullptr, nullptr);
  // Read while the database is open: closing it would merge and remove it.
  std::ifstream in(other.string() + "-wal", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace relay::testing
