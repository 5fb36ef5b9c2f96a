// The default board and the re-homing of board-less tasks and note pages.
#include "core/db/seed.h"

#include <string>

#include "core/base/ulid.h"
#include "core/board/widget_rows.h"

namespace tobri::core::db {
namespace {

// Gives a database without widget rows its default board and hands older tasks and one note to it,
// all in one transaction. seed_default_board runs seed_in inside store.transaction. seed_in counts
// first and leaves early if it finds a row, then inserts the widgets, whose ids the two updates
// need. The seeded flag is set only after the last statement has succeeded.
Result<int64_t> count_widget_rows(store::Connection& c) {
  auto stmt = c.prepare("SELECT COUNT(*) FROM widgets");
  if (!stmt) return fail(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return fail(std::move(row).error());
  return *row ? stmt->column_int64(0) : int64_t{0};
}

Result<Ok> seed_in(store::Connection& c, const Clock& clock, bool& seeded) {
  auto count = count_widget_rows(c);
  if (!count) return fail(std::move(count).error());
  if (*count != 0) return Ok{};

  const int64_t now = clock.now_ms();
  std::string tasks_widget;
  std::string notes_widget;
  for (const DefaultWidget& d : kDefaultBoard) {
    board::BoardWidget widget;
    widget.id = new_ulid();
    widget.kind = d.kind;
    widget.page = 0;
    widget.rect = d.rect;
    widget.created_at = now;
    widget.updated_at = now;
    if (auto inserted = board::insert_widget_row(c, widget); !inserted) {
      return fail(std::move(inserted).error());
    }
    // kDefaultBoard holds one widget of each kind; with two of a kind, the later id would be kept.
    if (d.kind == board::WidgetKind::Tasks) tasks_widget = widget.id;
    if (d.kind == board::WidgetKind::Notes) notes_widget = widget.id;
  }

  auto tasks = c.execute("UPDATE tasks SET widget_id = ?1, updated_at = ?2 WHERE widget_id IS NULL",
                         tasks_widget, now);
  if (!tasks) return fail(std::move(tasks).error());

  // Without a matching note the subquery gives NULL, which equals no id, so nothing is updated and
  // the seeding still succeeds.
  auto note = c.execute(
      "UPDATE notes SET widget_id = ?1, updated_at = ?2 "
      "WHERE id = (SELECT id FROM notes WHERE widget_id IS NULL AND deleted = 0 "
      "ORDER BY created_at, id LIMIT 1)",
      notes_widget, now);
  if (!note) return fail(std::move(note).error());

  seeded = true;
  return Ok{};
}

}  // namespace

Result<bool> seed_default_board(store::SqliteStore& store, const Clock& clock) {
  bool seeded = false;
  auto done = store.transaction(
      [&](store::Connection& c) -> Result<Ok> { return seed_in(c, clock, seeded); });
  if (!done) return fail(std::move(done).error());
  return seeded;
}

}  // namespace tobri::core::db
