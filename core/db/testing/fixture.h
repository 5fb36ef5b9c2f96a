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

// What an outside tool may leave behind: the table `table` of the database
// file at `path` declared again, through a connection of its own, without
// STRICT and without NOT NULL, so its columns take NULLs and values of any
// type. The rows stay as they are; the app's connection reads the new
// declaration at its next statement.
inline void loosen_table(const std::string& path, std::string_view table) {
  auto c = checked(store::Connection::open(path));
  const std::string name(table);
  auto sql = query_text(c, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = '" + name + "'");
  if (!sql) throw std::runtime_error("no table " + name);
  std::string loose = *sql;
  for (std::size_t at; (at = loose.find(" NOT NULL")) != std::string::npos;) loose.erase(at, 9);
  if (const std::size_t at = loose.rfind(") STRICT"); at != std::string::npos) loose.erase(at + 1);
  std::string quoted;
  for (const char ch : loose) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
  const int64_t version = query_int(c, "PRAGMA schema_version");
  exec(c, "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = '" + quoted + "' WHERE type = 'table' AND name = '" +
              name + "'; PRAGMA schema_version = " + std::to_string(version + 1) + "; PRAGMA writable_schema = OFF;");
}

}  // namespace tobri::core::db::testing
