// Opening the store file: creating it on first use, and refusing (without a
// single write) any file that is not this store.
#pragma once

#include <filesystem>
#include <memory>

#include "sqlite_db.hpp"

namespace relay {

inline constexpr int32_t kApplicationId = 0x52454C59;  // "RELY"
inline constexpr int32_t kSchemaVersion = 1;

// Opens the store at `path`, creating the folder (0700), the file (0600), the
// schema and the first source, calendar and reminder list when there is no
// file yet. Throws StoreError describing why a file cannot be used; such a
// file is left byte for byte as it was.
std::unique_ptr<sql::Database> openStoreDatabase(const std::filesystem::path& path);

}  // namespace relay
