// The six statements of the appearance store.
#include "core/appearance/sqlite_appearance_store.h"

namespace tobri::core::appearance {

Result<std::vector<DisplayStyleRow>> SqliteAppearanceStore::list_display_styles() {
  return store_->with([](store::Connection& c) -> Result<std::vector<DisplayStyleRow>> {
    auto stmt = c.cached("SELECT display, style FROM pill_display_styles");
    if (!stmt) return fail(std::move(stmt).error());
    return store::collect_rows(**stmt, [](store::Statement& s) {
      return DisplayStyleRow{s.column_text(0), s.column_text(1)};
    });
  });
}

Status SqliteAppearanceStore::upsert_display_style(std::string_view display, std::string_view style, int64_t now) {
  return store_->with([&](store::Connection& c) -> Status {
    auto stmt = c.cached(
        "INSERT INTO pill_display_styles (display, style, updated_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (display) DO UPDATE SET style = excluded.style, updated_at = excluded.updated_at");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto bound = (*stmt)->bind_all(display, style, now); !bound) return fail(std::move(bound).error());
    if (auto ran = (*stmt)->run(); !ran) return fail(std::move(ran).error());
    return Ok{};
  });
}

Status SqliteAppearanceStore::delete_display_style(std::string_view display) {
  return store_->with([&](store::Connection& c) -> Status {
    auto stmt = c.cached("DELETE FROM pill_display_styles WHERE display = ?1");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto bound = (*stmt)->bind_all(display); !bound) return fail(std::move(bound).error());
    if (auto ran = (*stmt)->run(); !ran) return fail(std::move(ran).error());
    return Ok{};
  });
}

Result<std::vector<ThemePresetRow>> SqliteAppearanceStore::list_theme_presets() {
  return store_->with([](store::Connection& c) -> Result<std::vector<ThemePresetRow>> {
    auto stmt = c.cached(
        "SELECT id, name, theme, created_at, updated_at FROM theme_presets "
        "WHERE deleted = 0 ORDER BY created_at, id");
    if (!stmt) return fail(std::move(stmt).error());
    return store::collect_rows(**stmt, [](store::Statement& s) {
      return ThemePresetRow{s.column_text(0), s.column_text(1), s.column_text(2), s.column_int64(3), s.column_int64(4)};
    });
  });
}

Status SqliteAppearanceStore::insert_theme_preset(const ThemePresetRow& row) {
  return store_->with([&](store::Connection& c) -> Status {
    auto stmt = c.cached(
        "INSERT INTO theme_presets (id, name, theme, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto bound = (*stmt)->bind_all(row.id, row.name, row.theme, row.created_at, row.updated_at); !bound) {
      return fail(std::move(bound).error());
    }
    if (auto ran = (*stmt)->run(); !ran) return fail(std::move(ran).error());
    return Ok{};
  });
}

Result<bool> SqliteAppearanceStore::delete_theme_preset(std::string_view id, int64_t now) {
  return store_->with([&](store::Connection& c) -> Result<bool> {
    auto stmt = c.cached("UPDATE theme_presets SET deleted = 1, updated_at = ?2 WHERE id = ?1 AND deleted = 0");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto bound = (*stmt)->bind_all(id, now); !bound) return fail(std::move(bound).error());
    auto changed = (*stmt)->run();
    if (!changed) return fail(std::move(changed).error());
    return *changed == 1;
  });
}

}  // namespace tobri::core::appearance
