// Looking at a store file from outside the store library, the way an
// administrator with the sqlite3 tool would.
#pragma once

#include <filesystem>
#include <string>

namespace relay::testing {

// SQLite's `PRAGMA integrity_check` of the file: "ok", or its findings (or
// the reason it could not run), one per line. Never creates the file.
std::string integrityCheck(const std::filesystem::path& storeFile);

// Runs `sql` on the SQLite database `file`, creating it when missing; "" when
// it ran, SQLite's message otherwise.
std::string runSql(const std::filesystem::path& file, const std::string& sql);

// The WAL of a database of another program, made in `folder`, with a table
// and a row that the database file does not hold yet.
std::string walOfAnotherProgram(const std::filesystem::path& folder);

}  // namespace relay::testing
