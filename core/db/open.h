// Opening tobri.db at start-up: the connection's settings, the refusal of a
// newer schema, the backup of an older one, and the migrations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/base/error.h"
#include "core/db/migrate.h"
#include "core/store/connection.h"

namespace tobri::core::db {

inline constexpr const char* kDatabaseFileName = "tobri.db";

// The database file in the app data folder. The caller logs "opening database
// at {}" with it before calling open_database.
std::filesystem::path database_path(const std::filesystem::path& data_dir);

// What the open did, for the caller's log lines.
struct DatabaseOpenReport {
  std::filesystem::path path;                   // the database file
  uint32_t found_version = 0;                   // user_version at open
  std::optional<std::filesystem::path> backup;  // the backup written before migrating
  MigrationReport migration;                    // what the runner did
};

struct OpenedDatabase {
  store::Connection connection;  // set up, migrated, foreign keys on
  DatabaseOpenReport report;
};

// In this order: opens (or creates) database_path(data_dir) read-write with
// URI names, no engine mutex and extended result codes; busy timeout 5000 ms;
// reads the version. Above kSchemaVersion: DatabaseTooNew; negative: the
// runner's Migration refusal; either way the file is left byte for byte as it
// was. Then journal_mode WAL; synchronous NORMAL. From 1
// to kSchemaVersion - 1: any file at backup_path_for_version is deleted
// (folders are left alone) and the database is copied there; a failed copy is
// Storage and nothing is migrated. Then migrate_database, which gets
// on_migrated. A path that is not valid UTF-8 or holds a NUL character, and
// every open, pragma or read failure, is Storage.
Result<OpenedDatabase> open_database(const std::filesystem::path& data_dir,
                                     const MigratedHook& on_migrated = {});

}  // namespace tobri::core::db
