// The migration runner over the ordered migration list.
#include "core/db/migrate.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "core/db/migrations.h"
#include "core/db/user_version.h"

namespace tobri::core::db {
namespace {

// Brings a database from its stored user_version up to kSchemaVersion and refuses one whose
// references are broken. migrate_database prepares the connection and vets the stored version,
// apply_pending runs the outstanding SQL inside one transaction, and count_broken_references
// inspects the outcome. Errors inside the transaction pass through rollback_if_open and
// migration_failure, so the caller gets the engine's message and the SQL after the changes are
// undone. Foreign keys stay off until the check has passed.
constexpr int kBusyTimeoutMs = 5000;

// The raw string literals in the migration list begin and end with a newline, which is cut here
// for error texts. In a newline, "AB;" and a newline, first is 1 and the last index is 3, so 3
// characters remain.
std::string_view trimmed(std::string_view sql) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = sql.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return sql.substr(first, sql.find_last_not_of(kSpace) - first + 1);
}

// The runner's text for a statement that failed inside the migration
// transaction: what was running, the engine's message, then the SQL itself.
CoreError migration_failure(std::string_view what, const CoreError& cause, std::string_view sql) {
  const auto* storage = cause.get_if<CoreError::Storage>();
  const std::string message = storage != nullptr ? storage->error.message : cause.display();
  return CoreError::migration(fmt::format("{} failed: {}; SQL: {}", what, message, trimmed(sql)));
}

// SQLite ends the transaction by itself on some errors, and a ROLLBACK with none open is an error,
// hence the autocommit test.
void rollback_if_open(store::Connection& connection) {
  // The first failure is what the caller hears about; the rollback's own
  // outcome is of no further use.
  if (!connection.is_autocommit()) (void)connection.execute_batch("ROLLBACK");
}

// Runs migrations from+1 .. kSchemaVersion and sets the version, as one unit.
Status apply_pending(store::Connection& connection, uint32_t from) {
  constexpr std::string_view kBegin = "BEGIN DEFERRED";
  if (auto begun = connection.execute_batch(kBegin); !begun) {
    rollback_if_open(connection);
    return fail(migration_failure("starting the migration transaction", begun.error(), kBegin));
  }
  const auto list = migrations();
  // Migration N sits at index N - 1: from version 22, numbers 23 and 24 run as list[22] and
  // list[23].
  for (uint32_t number = from + 1; number <= kSchemaVersion; ++number) {
    const std::string_view sql = list[number - 1];
    if (auto ran = connection.execute_batch(sql); !ran) {
      rollback_if_open(connection);
      return fail(migration_failure(fmt::format("migration {}", number), ran.error(), sql));
    }
  }
  const std::string set_version = fmt::format("PRAGMA user_version = {}", kSchemaVersion);
  if (auto set = connection.execute_batch(set_version); !set) {
    rollback_if_open(connection);
    return fail(migration_failure("setting the schema version", set.error(), set_version));
  }
  constexpr std::string_view kCommit = "COMMIT";
  if (auto committed = connection.execute_batch(kCommit); !committed) {
    rollback_if_open(connection);
    return fail(migration_failure("committing the migrations", committed.error(), kCommit));
  }
  return Ok{};
}

Result<int64_t> count_broken_references(store::Connection& connection) {
  auto stmt = connection.prepare("SELECT COUNT(*) FROM pragma_foreign_key_check");
  if (!stmt) return fail(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return fail(std::move(row).error());
  return *row ? stmt->column_int64(0) : int64_t{0};
}

}  // namespace

Result<MigrationReport> migrate_database(store::Connection& connection,
                                         const MigratedHook& on_migrated) {
  if (auto set = connection.set_busy_timeout(kBusyTimeoutMs); !set) {
    return fail(std::move(set).error());
  }
  if (auto off = connection.execute_batch("PRAGMA foreign_keys = OFF"); !off) {
    return fail(std::move(off).error());
  }

  auto stored = read_stored_user_version(connection);
  if (!stored) return fail(std::move(stored).error());
  // Must precede the cast to uint32_t below, which would turn -3 into 4294967293.
  if (*stored < 0) return fail(negative_version_error(*stored));
  if (*stored > kSchemaVersion) {
    return fail(CoreError::migration(
        fmt::format("the database has schema version {}, above the newest known version {}",
                    *stored, kSchemaVersion)));
  }

  MigrationReport report;
  report.from_version = static_cast<uint32_t>(*stored);
  report.to_version = kSchemaVersion;
  if (report.migrated()) {
    if (auto applied = apply_pending(connection, report.from_version); !applied) {
      return fail(std::move(applied).error());
    }
    if (on_migrated) on_migrated(kSchemaVersion);
  }

  // Turning foreign keys on does not examine existing rows, so the count has to come first.
  auto broken = count_broken_references(connection);
  if (!broken) return fail(std::move(broken).error());
  if (*broken > 0) {
    return fail(CoreError::invalid_state(
        fmt::format("database has {} broken references after migrating", *broken)));
  }
  if (auto on = connection.execute_batch("PRAGMA foreign_keys = ON"); !on) {
    return fail(std::move(on).error());
  }
  return report;
}

}  // namespace tobri::core::db
