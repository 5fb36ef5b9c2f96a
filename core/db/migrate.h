// The migration runner: brings an open database to the current schema in one
// transaction, then checks its references and switches foreign keys on.
#pragma once

#include <cstdint>
#include <functional>

#include "core/base/error.h"
#include "core/store/connection.h"

namespace tobri::core::db {

// What the runner found and did.
struct MigrationReport {
  uint32_t from_version = 0;  // user_version before the run
  uint32_t to_version = 0;    // user_version after it (kSchemaVersion)
  bool migrated() const { return from_version != to_version; }
};

// Called once, right after the migrations and the new version were committed
// and before the reference check, with the new version. The core writes no
// log lines; the caller writes "Database migrated to version {}" here, so the
// line also appears when the check that follows refuses the database.
using MigratedHook = std::function<void(uint32_t version)>;

// In this order: busy timeout 5000 ms; foreign keys off; then, below the
// current schema, every pending migration as one batch and user_version set,
// all in one "BEGIN DEFERRED" transaction; then the count of
// pragma_foreign_key_check; then foreign keys on. Runs the check and switches
// foreign keys on at every call, also when nothing was pending.
//
// Failures: a failing migration (or the version update, begin or commit) is
// Migration with the failing SQL text and the engine's message, after the
// transaction was rolled back, so the database keeps its old version and
// contents. A stored version above kSchemaVersion or below 0 is Migration.
// Broken references are InvalidState "database has {} broken references after
// migrating" (the migrations stay committed). Pragma and query failures are
// Storage.
Result<MigrationReport> migrate_database(store::Connection& connection,
                                         const MigratedHook& on_migrated = {});

}  // namespace tobri::core::db
