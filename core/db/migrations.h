// The schema of tobri.db as an ordered list of up-migrations: entry N brings a
// database from version N-1 to N, and the version this program writes is the
// length of the list.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tobri::core::db {

// The schema version this program reads and writes (PRAGMA user_version).
inline constexpr uint32_t kSchemaVersion = 24;

// The migrations in order; migrations()[N - 1] is migration N. Each is one
// text of SQL statements run as one batch. There are no down-migrations.
std::span<const std::string_view> migrations();

}  // namespace tobri::core::db
