// First-run seeding: the default board of a database that has never held a
// widget, and the re-homing of tasks and note pages older than the board.
#pragma once

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/board/grid.h"
#include "core/board/widget.h"
#include "core/store/sqlite_store.h"

namespace tobri::core::db {

// One widget of the default board, on page 0.
struct DefaultWidget {
  board::WidgetKind kind;
  board::Rect rect;
};

// The default board, in insert order: tasks, timer, notes, filling the
// 12 x 6 grid of page 0.
inline constexpr DefaultWidget kDefaultBoard[] = {
    {board::WidgetKind::Tasks, {0, 0, 6, 6}},
    {board::WidgetKind::Timer, {6, 0, 6, 3}},
    {board::WidgetKind::Notes, {6, 3, 6, 3}},
};

// As one "BEGIN DEFERRED" transaction under the store lock: counts every
// widget row, soft-deleted ones included; only when there is none, inserts
// the default board (new ULIDs, no plug-in, page 0, created_at = updated_at =
// one clock reading), moves every task without a widget, live or deleted, to
// the tasks widget, and moves the earliest live note page without a widget
// (by created_at, then id) to the notes widget, stamping updated_at on what
// it moves. A board whose widgets were all deleted gets nothing. Answers
// whether the board was seeded; a failure is rolled back and is Storage.
Result<bool> seed_default_board(store::SqliteStore& store, const Clock& clock);

}  // namespace tobri::core::db
