// The bridge from SQLite result codes to the core's errors.
#pragma once

#include <sqlite3.h>

#include "core/base/error.h"

namespace tobri::core::store {

// The engine's error for a failed call that answered rc on connection db (db
// may be null). The message is the connection's own when it describes this
// failure, else SQLite's generic text for rc.
DbError db_error(sqlite3* db, int rc);

// db_error wrapped as CoreError Storage.
CoreError storage_error(sqlite3* db, int rc);

// A Storage error that the engine did not report, for misuse the store itself
// detects (for example two statements where one was expected).
CoreError storage_error(int rc, std::string message);

}  // namespace tobri::core::store
