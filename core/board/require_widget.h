// The check shared by the services whose records belong to a widget of one
// kind (tasks to a tasks widget, note pages to a notes widget).
#pragma once

#include <string_view>

#include "core/base/error.h"
#include "core/board/widget.h"
#include "core/board/widget_store.h"

namespace tobri::core::board {

// The live widget with that id when it is of the wanted kind. A missing
// widget and a widget of another kind give the same NotFound ("widget", id);
// a store failure passes through.
Result<BoardWidget> require_widget_of_kind(WidgetStore& widgets, std::string_view id,
                                           WidgetKind kind);

}  // namespace tobri::core::board
