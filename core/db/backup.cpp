// Backups with VACUUM INTO.
#include "core/db/backup.h"

#include <fmt/format.h>

namespace tobri::core::db {

std::filesystem::path backup_path_for_version(const std::filesystem::path& database,
                                              uint32_t version) {
  std::filesystem::path backup = database;
  // += appends without a separator, so board.db at version 23 gives board.db.v23.bak in the same
  // folder.
  backup += fmt::format(".v{}.bak", version);
  return backup;
}

Status backup_database(store::Connection& connection, const std::filesystem::path& backup_path) {
  // SQLite refuses this inside a transaction or when the target file already has content.
  auto done = connection.execute("VACUUM INTO ?1", backup_path.string());
  if (!done) return fail(std::move(done).error());
  return Ok{};
}

}  // namespace tobri::core::db
