// Looking at a store file from outside the store library, the way an
// administrator with the sqlite3 tool would.
#pragma once

#include <filesystem>
#include <string>

namespace relay::testing {

// SQLite's `PRAGMA integrity_check` of the file: "ok", or its findings (or
// the reason it could not run), one per line. Never creates the file.
std::string integrityCheck(const std::filesystem::path& storeFile);

}  // namespace relay::testing
