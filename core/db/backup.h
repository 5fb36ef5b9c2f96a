// The copy of an older database taken before it is migrated: where it goes
// and how it is written.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/base/error.h"
#include "core/store/connection.h"

namespace tobri::core::db {

// The database's own path with ".v{version}.bak" appended, in the same
// folder: tobri.db at version 23 gives tobri.db.v23.bak.
std::filesystem::path backup_path_for_version(const std::filesystem::path& database,
                                              uint32_t version);

// Writes a complete, compacted copy of the database (what the WAL holds
// included) to backup_path with "VACUUM INTO ?1". The engine refuses a path
// where something already stands. A failure is Storage.
Status backup_database(store::Connection& connection, const std::filesystem::path& backup_path);

}  // namespace tobri::core::db
