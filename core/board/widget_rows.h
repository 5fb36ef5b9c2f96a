// The row writer of the widgets table, for the callers that write inside a
// transaction of their own: the widget store and the first-run seeding.
#pragma once

#include "core/base/error.h"
#include "core/board/widget.h"
#include "core/store/connection.h"

namespace tobri::core::board {

// "INSERT INTO widgets (id, kind, col, row, w, h, created_at, updated_at,
// plugin_id, page)" with the widget's values (plugin_id NULL when absent);
// config and deleted take their defaults and the pin is ignored. Runs on the
// caller's connection under the caller's lock.
Status insert_widget_row(store::Connection& c, const BoardWidget& widget);

}  // namespace tobri::core::board
