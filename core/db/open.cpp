// The database open, step by step.
#include "core/db/open.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "core/base/text.h"
#include "core/db/backup.h"
#include "core/db/migrations.h"
#include "core/db/user_version.h"
#include "core/store/db_error.h"

namespace tobri::core::db {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// Deletes a file (not a folder) standing at path; failures are ignored, and
// VACUUM INTO then reports whatever is still in the way.
void remove_old_backup(const std::filesystem::path& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) return;
  std::filesystem::remove(path, ignored);
}

}  // namespace

std::filesystem::path database_path(const std::filesystem::path& data_dir) {
  return data_dir / kDatabaseFileName;
}

Result<OpenedDatabase> open_database(const std::filesystem::path& data_dir,
                                     const MigratedHook& on_migrated) {
  DatabaseOpenReport report;
  report.path = database_path(data_dir);

  const std::string path_text = report.path.string();
  if (!is_valid_utf8(path_text)) {
    return fail(store::storage_error(
        SQLITE_CANTOPEN, fmt::format("the database path is not valid UTF-8: {}", path_text)));
  }
  if (path_text.find('\0') != std::string::npos) {
    return fail(store::storage_error(SQLITE_CANTOPEN, "the database path holds a NUL character"));
  }

  auto opened = store::Connection::open(path_text, store::kDefaultOpenFlags);
  if (!opened) {
    CoreError error = std::move(opened).error();
    if (const auto* storage = error.get_if<CoreError::Storage>()) {
      DbError named = storage->error;
      named.message = fmt::format("could not open {}: {}", path_text, named.message);
      return fail(CoreError::storage(std::move(named)));
    }
    return fail(std::move(error));
  }
  store::Connection connection = std::move(*opened);

  if (auto set = connection.set_busy_timeout(kBusyTimeoutMs); !set) {
    return fail(std::move(set).error());
  }
  // The version is read before anything is set that writes to the file:
  // switching the journal mode rewrites the header, and a database that is
  // refused (a newer version's, or one whose version is negative) is left
  // exactly as it was.
  auto version = read_stored_user_version(connection);
  if (!version) return fail(std::move(version).error());
  if (*version < 0) return fail(negative_version_error(*version));
  if (*version > kSchemaVersion) {
    return fail(CoreError::database_too_new(static_cast<uint64_t>(*version), kSchemaVersion));
  }
  report.found_version = static_cast<uint32_t>(*version);

  if (auto wal = connection.execute_batch("PRAGMA journal_mode = WAL"); !wal) {
    return fail(std::move(wal).error());
  }
  if (auto sync = connection.execute_batch("PRAGMA synchronous = NORMAL"); !sync) {
    return fail(std::move(sync).error());
  }

  if (report.found_version >= 1 && report.found_version < kSchemaVersion) {
    const auto backup = backup_path_for_version(report.path, report.found_version);
    remove_old_backup(backup);
    if (auto copied = backup_database(connection, backup); !copied) {
      return fail(std::move(copied).error());
    }
    report.backup = backup;
  }

  auto migrated = migrate_database(connection, on_migrated);
  if (!migrated) return fail(std::move(migrated).error());
  report.migration = *migrated;

  return OpenedDatabase{std::move(connection), std::move(report)};
}

}  // namespace tobri::core::db
