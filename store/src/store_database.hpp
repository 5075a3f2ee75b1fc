// Opening the store file: creating it on first use, and refusing (without a
// single write) any file that is not this store.
#pragma once

#include <filesystem>
#include <memory>

#include "sqlite_db.hpp"

namespace relay {

inline constexpr int32_t kApplicationId = 0x52454C59;  // "RELY"
// 2: store_state, which binds a WAL to its database file.
inline constexpr int32_t kSchemaVersion = 2;

// Opens the store at `path`, creating the folder (0700), the file (0600), the
// schema and the first source, calendar and reminder list when there is no
// file yet, and upgrading a store of an earlier schema version in place.
// The folder must be the user's and the file, its WAL and its shared-memory
// index regular files of the user's: what others may read or write is made
// private on every open, what belongs to another user is refused. Throws
// StoreError describing why a file cannot be used (not this store, damaged,
// a WAL beside it that belongs to another file); such a file and its WAL are
// left byte for byte as they were.
std::unique_ptr<sql::Database> openStoreDatabase(const std::filesystem::path& path);

}  // namespace relay
