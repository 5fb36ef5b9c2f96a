// The schema version of an open database: PRAGMA user_version, read as the
// database open and the migration runner each need it.
#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "core/store/connection.h"

namespace tobri::core::db {

// The stored version as written, which may be negative. A failure is Storage.
Result<int64_t> read_stored_user_version(store::Connection& connection);

// The refusal of a database whose stored version is negative, `stored`:
// Migration, from the open and from the runner alike.
CoreError negative_version_error(int64_t stored);

// The stored version as an unsigned number; a negative stored value reads as
// 0. A failure is Storage.
Result<uint32_t> read_user_version(store::Connection& connection);

}  // namespace tobri::core::db
