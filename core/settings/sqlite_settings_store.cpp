// The two statements of the settings table.
#include "core/settings/sqlite_settings_store.h"

namespace tobri::core::settings {

Result<std::optional<std::string>> SqliteSettingsStore::get(std::string_view key) {
  return store_->with([&](store::Connection& c) -> Result<std::optional<std::string>> {
    auto stmt = c.prepare("SELECT value FROM settings WHERE key = ?1");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto bound = stmt->bind_all(key); !bound) return fail(std::move(bound).error());
    auto row = stmt->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return std::optional<std::string>();
    return std::optional<std::string>(stmt->column_text(0));
  });
}

Status SqliteSettingsStore::put(std::string_view key, std::string_view value, int64_t updated_at) {
  return store_->with([&](store::Connection& c) -> Status {
    auto done = c.execute(
        "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
        key, value, updated_at);
    if (!done) return fail(std::move(done).error());
    return Ok{};
  });
}

}  // namespace tobri::core::settings
