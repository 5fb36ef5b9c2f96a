// SqliteStore: the rollback shared by every failed transaction.
#include "core/store/sqlite_store.h"

namespace tobri::core::store {

void SqliteStore::rollback_if_open() noexcept {
  if (!connection_.is_autocommit()) {
    // The first failure is what the caller hears about; the rollback's own
    // outcome is of no further use.
    sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace tobri::core::store
