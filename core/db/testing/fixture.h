// Test helpers over real database files: a database built at any schema
// version by running migrations 1..N, and one-line statements and queries
// that throw on failure so a fixture reads as a list of steps.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/db/migrations.h"
#include "core/store/connection.h"

namespace tobri::core::db::testing {

template <class T>
T checked(Result<T> result) {
  if (!result) throw std::runtime_error(result.error().debug());
  return std::move(result).value();
}

// Runs a batch of statements; throws on failure.
inline void exec(store::Connection& c, std::string_view sql) { checked(c.execute_batch(sql)); }

// The first column of the first row as a number, or as text (nullopt when NULL
// or when there is no row).
inline int64_t query_int(store::Connection& c, std::string_view sql) {
  auto stmt = checked(c.prepare(sql));
  if (!checked(stmt.step())) throw std::runtime_error("no row from " + std::string(sql));
  return stmt.column_int64(0);
}
inline std::optional<std::string> query_text(store::Connection& c, std::string_view sql) {
  auto stmt = checked(c.prepare(sql));
  if (!checked(stmt.step())) return std::nullopt;
  return stmt.column_optional_text(0);
}

// Every row of a query, each written as its columns joined by '|' (NULL as
// "NULL"), one row per line: a whole table's contents in one comparable text.
inline std::string dump(store::Connection& c, std::string_view sql) {
  auto stmt = checked(c.prepare(sql));
  std::string out;
  while (checked(stmt.step())) {
    for (int col = 0; col < stmt.column_count(); ++col) {
      if (col > 0) out += '|';
      out += stmt.column_is_null(col) ? std::string("NULL") : stmt.column_text(col);
    }
    out += '\n';
  }
  return out;
}

// Sets the stored schema version outright (also negative or too new ones).
inline void set_user_version(store::Connection& c, int64_t version) {
  exec(c, "PRAGMA user_version = " + std::to_string(version));
}

// Opens (or creates) the file at path and runs migrations 1..version on it,
// leaving user_version at version, as an older program would have.
inline store::Connection database_at_version(const std::string& path, uint32_t version) {
  auto c = checked(store::Connection::open(path));
  for (uint32_t number = 1; number <= version; ++number) exec(c, migrations()[number - 1]);
  set_user_version(c, version);
  return c;
}

}  // namespace tobri::core::db::testing
