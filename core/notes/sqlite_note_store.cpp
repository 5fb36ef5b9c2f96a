// The statements of the notes table, each prepared through the connection's
// statement cache.
#include "core/notes/sqlite_note_store.h"

#include <utility>

#include "core/store/row_reader.h"

namespace tobri::core::notes {
namespace {

using store::Connection;
using store::RowReader;
using store::changed_one_row;

// The columns every select reads, in the order read_note_row expects.
#define NOTE_COLUMNS "id, COALESCE(widget_id, ''), body, created_at, updated_at, archived_at"

// Holds the SQL of the notes table and runs each statement inside the shared store's with call.
// Reads turn rows into notes through read_note_row, while updates report whether a row changed.
// Deletion is a flag: the selects and all updates but kSetDeleted ask for deleted = 0, so a
// deleted page stays in the table but can be neither read nor edited until the flag is cleared.
// LIMIT 1 over created_at and id makes the current page a fixed choice even when several pages
// qualify.
constexpr std::string_view kCurrent =
    "SELECT " NOTE_COLUMNS
    " FROM notes WHERE widget_id = ?1 AND deleted = 0 AND archived_at IS NULL "
    "ORDER BY created_at, id LIMIT 1";
// The id breaks ties, so pages archived in the same millisecond keep a stable order.
constexpr std::string_view kListArchived =
    "SELECT " NOTE_COLUMNS
    " FROM notes WHERE widget_id = ?1 AND deleted = 0 AND archived_at IS NOT NULL "
    "ORDER BY archived_at DESC, id DESC";
constexpr std::string_view kGet = "SELECT " NOTE_COLUMNS " FROM notes WHERE id = ?1 AND deleted = 0";
// The deleted column is not listed and takes the table's default.
constexpr std::string_view kInsert =
    "INSERT INTO notes (id, widget_id, body, created_at, updated_at, archived_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kUpdateBody =
    "UPDATE notes SET body = ?2, updated_at = ?3 WHERE id = ?1 AND deleted = 0";
constexpr std::string_view kArchive =
    "UPDATE notes SET archived_at = ?2, updated_at = ?3 WHERE id = ?1 AND deleted = 0";
// Has no deleted = 0 condition, since it must reach deleted rows to bring them back.
constexpr std::string_view kSetDeleted = "UPDATE notes SET deleted = ?2, updated_at = ?3 WHERE id = ?1";

#undef NOTE_COLUMNS

// Columns are read by position, 0 to 5, so a change to NOTE_COLUMNS must be made here too.
Result<Note> read_note_row(const store::Statement& stmt) {
  RowReader row(stmt);
  Note n;
  n.id = row.text(0);
  n.widget_id = row.text(1);
  n.body = row.text(2);
  n.created_at = row.integer(3);
  n.updated_at = row.integer(4);
  n.archived_at = row.optional_integer(5);
  // The reads above hand back plain values; this check is where a failed one turns into an error.
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return n;
}

// A query without a row is a success holding an empty optional, which callers must tell apart from
// a failure.
Result<std::optional<Note>> one_note(Connection& c, std::string_view sql, std::string_view param) {
  auto stmt = c.cached(sql, param);
  if (!stmt) return fail(std::move(stmt).error());
  return store::first_row(**stmt, read_note_row);
}

}  // namespace

Result<std::optional<Note>> SqliteNoteStore::current(std::string_view widget_id) {
  return store_->with([&](Connection& c) { return one_note(c, kCurrent, widget_id); });
}

Result<std::vector<Note>> SqliteNoteStore::list_archived(std::string_view widget_id) {
  return store_->with([&](Connection& c) -> Result<std::vector<Note>> {
    auto stmt = c.cached(kListArchived, widget_id);
    if (!stmt) return fail(std::move(stmt).error());
    return store::collect_rows(**stmt, read_note_row);
  });
}

Result<std::optional<Note>> SqliteNoteStore::get(std::string_view id) {
  return store_->with([&](Connection& c) { return one_note(c, kGet, id); });
}

Status SqliteNoteStore::insert(const Note& n) {
  return store_->with([&](Connection& c) -> Status {
    return store::exec(c, kInsert, n.id, n.widget_id, n.body, n.created_at, n.updated_at, n.archived_at);
  });
}

Result<bool> SqliteNoteStore::update_body(std::string_view id, std::string_view body, int64_t now) {
  return store_->with([&](Connection& c) { return changed_one_row(c, kUpdateBody, id, body, now); });
}

// One statement serves both directions: a time files the page away, and an empty archived_at is
// stored as NULL, which makes it unarchived again.
Result<bool> SqliteNoteStore::archive(std::string_view id, std::optional<int64_t> archived_at,
                                      int64_t now) {
  return store_->with(
      [&](Connection& c) { return changed_one_row(c, kArchive, id, archived_at, now); });
}

Result<bool> SqliteNoteStore::set_deleted(std::string_view id, bool deleted, int64_t now) {
  return store_->with(
      [&](Connection& c) { return changed_one_row(c, kSetDeleted, id, deleted, now); });
}

}  // namespace tobri::core::notes
