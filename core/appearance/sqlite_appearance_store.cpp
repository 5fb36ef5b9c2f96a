// The six statements of the appearance store, each prepared through the
// connection's statement cache.
#include "core/appearance/sqlite_appearance_store.h"

#include <utility>

#include "core/store/row_reader.h"

namespace tobri::core::appearance {
namespace {

using store::Connection;
using store::RowReader;
using store::Statement;

// Reads and writes the pill display styles and the theme presets with SQL run inside
// SqliteStore::with, which hands each lambda the connection. The two list methods fetch a cached
// statement and give it to collect_rows with one of the row readers here, which fill a record by
// column position, so a SELECT and its reader must change together. Writes pass their values in
// the order of the numbered parameters. Deleting a display style removes its row, while deleting a
// preset only sets a flag that the listing filters on.
Result<DisplayStyleRow> read_display_style_row(const Statement& stmt) {
  RowReader row(stmt);
  DisplayStyleRow style{row.text(0), row.text(1)};
  // The column getters hand back plain values, so a failed read shows only in finish(), which must
  // be asked before the record is returned.
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return style;
}

Result<ThemePresetRow> read_theme_preset_row(const Statement& stmt) {
  RowReader row(stmt);
  // The indexes follow the SELECT in list_theme_presets: id, name, theme, created_at, updated_at.
  ThemePresetRow preset{row.text(0), row.text(1), row.text(2), row.integer(3), row.integer(4)};
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return preset;
}

}  // namespace

Result<std::vector<DisplayStyleRow>> SqliteAppearanceStore::list_display_styles() {
  return store_->with([](Connection& c) -> Result<std::vector<DisplayStyleRow>> {
    auto stmt = c.cached("SELECT display, style FROM pill_display_styles");
    if (!stmt) return fail(std::move(stmt).error());
    return store::collect_rows(**stmt, read_display_style_row);
  });
}

Status SqliteAppearanceStore::upsert_display_style(std::string_view display, std::string_view style, int64_t now) {
  return store_->with([&](Connection& c) {
    // Here excluded is the row that could not be inserted, so a second call for the same display
    // overwrites its style and time and adds no row.
    return store::exec(
        c,
        "INSERT INTO pill_display_styles (display, style, updated_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (display) DO UPDATE SET style = excluded.style, updated_at = excluded.updated_at",
        display, style, now);
  });
}

Status SqliteAppearanceStore::delete_display_style(std::string_view display) {
  return store_->with([&](Connection& c) {
    return store::exec(c, "DELETE FROM pill_display_styles WHERE display = ?1", display);
  });
}

Result<std::vector<ThemePresetRow>> SqliteAppearanceStore::list_theme_presets() {
  return store_->with([](Connection& c) -> Result<std::vector<ThemePresetRow>> {
    auto stmt = c.cached(
        "SELECT id, name, theme, created_at, updated_at FROM theme_presets "
        "WHERE deleted = 0 ORDER BY created_at, id");
    if (!stmt) return fail(std::move(stmt).error());
    return store::collect_rows(**stmt, read_theme_preset_row);
  });
}

Status SqliteAppearanceStore::insert_theme_preset(const ThemePresetRow& row) {
  return store_->with([&](Connection& c) {
    // A plain INSERT, so a repeated id is an error and never replaces the saved preset.
    return store::exec(
        c, "INSERT INTO theme_presets (id, name, theme, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)",
        row.id, row.name, row.theme, row.created_at, row.updated_at);
  });
}

Result<bool> SqliteAppearanceStore::delete_theme_preset(std::string_view id, int64_t now) {
  return store_->with([&](Connection& c) {
    // The deleted = 0 test makes a second delete match nothing: it returns false and leaves
    // updated_at at the time of the first.
    return store::changed_one_row(
        c, "UPDATE theme_presets SET deleted = 1, updated_at = ?2 WHERE id = ?1 AND deleted = 0", id, now);
  });
}

}  // namespace tobri::core::appearance
