// The widget-of-a-kind check.
#include "core/board/require_widget.h"

#include <string>

namespace tobri::core::board {

// Fetches the widget through the store's own get and moves it out to the caller, who then has its
// page and cells without a second read.
Result<BoardWidget> require_widget_of_kind(WidgetStore& widgets, std::string_view id,
                                           WidgetKind kind) {
  auto widget = widgets.get(id);
  if (!widget) return fail(std::move(widget).error());
  if (!*widget || (*widget)->kind != kind) {
    return fail(CoreError::not_found("widget", std::string(id)));
  }
  return std::move(**widget);
}

}  // namespace tobri::core::board
