// The two statements of the settings table, each prepared through the
// connection's statement cache.
#include "core/settings/sqlite_settings_store.h"

#include <utility>

#include "core/store/row_reader.h"

namespace tobri::core::settings {

// Runs one statement per call on the connection that store_->with hands over. get takes the value
// from the first matching row, while put leaves the choice between insert and update to SQLite.
Result<std::optional<std::string>> SqliteSettingsStore::get(std::string_view key) {
  return store_->with([&](store::Connection& c) -> Result<std::optional<std::string>> {
    auto stmt = c.cached("SELECT value FROM settings WHERE key = ?1", key);
    if (!stmt) return fail(std::move(stmt).error());
    return store::first_row(**stmt, store::read_text_column);
  });
}

Status SqliteSettingsStore::put(std::string_view key, std::string_view value, int64_t updated_at) {
  return store_->with([&](store::Connection& c) {
    // ON CONFLICT (key) needs a unique constraint on key. excluded is the row the insert tried to
    // add, so value and time change together.
    return store::exec(c,
                       "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                       key, value, updated_at);
  });
}

}  // namespace tobri::core::settings
