// Conversion of SQLite failures into DbError and CoreError Storage.
#include "core/store/db_error.h"

namespace tobri::core::store {

// The low byte of a result code is its primary code: 2067, a unique violation, gives 19.
DbError db_error(sqlite3* db, int rc) {
  DbError e;
  e.code = rc & 0xff;
  e.extended_code = rc;
  // The handle's message is used only if its last error has the same primary code; otherwise it
  // may describe another failure.
  if (db != nullptr && (sqlite3_extended_errcode(db) & 0xff) == e.code) {
    e.extended_code = sqlite3_extended_errcode(db);
    e.message = sqlite3_errmsg(db);
  } else {
    e.message = sqlite3_errstr(rc);
  }
  return e;
}

CoreError storage_error(sqlite3* db, int rc) { return CoreError::storage(db_error(db, rc)); }

CoreError storage_error(int rc, std::string message) {
  return CoreError::storage(DbError{rc & 0xff, rc, std::move(message)});
}

}  // namespace tobri::core::store
