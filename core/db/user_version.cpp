// Reading PRAGMA user_version.
#include "core/db/user_version.h"

#include <fmt/format.h>

namespace tobri::core::db {

Result<int64_t> read_stored_user_version(store::Connection& connection) {
  auto stmt = connection.prepare("PRAGMA user_version");
  if (!stmt) return fail(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return fail(std::move(row).error());
  // The pragma always answers one row; no row would mean version 0.
  return *row ? stmt->column_int64(0) : int64_t{0};
}

CoreError negative_version_error(int64_t stored) {
  return CoreError::migration(fmt::format("the database has the negative schema version {}", stored));
}

Result<uint32_t> read_user_version(store::Connection& connection) {
  auto stored = read_stored_user_version(connection);
  if (!stored) return fail(std::move(stored).error());
  // SQLite stores user_version as a signed 32-bit number, so the cast loses nothing.
  return *stored < 0 ? uint32_t{0} : static_cast<uint32_t>(*stored);
}

}  // namespace tobri::core::db
