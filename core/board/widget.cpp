// The stored texts of widget kinds and pin layers.
#include "core/board/widget.h"

namespace tobri::core::board {

std::string_view kind_text(WidgetKind kind) {
  switch (kind) {
    case WidgetKind::Tasks: return "tasks";
    case WidgetKind::Notes: return "notes";
    case WidgetKind::Timer: return "timer";
    case WidgetKind::Media: return "media";
    case WidgetKind::Plugin: return "plugin";
  }
  // Reached only by a value that is none of the enumerators; without it such a call would run off
  // the end of the function.
  return "plugin";
}

// Compares with kind_text, so both directions share one spelling; a new kind must join this list
// too, or its stored text reads as none.
std::optional<WidgetKind> kind_from_text(std::string_view text) {
  for (WidgetKind kind : {WidgetKind::Tasks, WidgetKind::Notes, WidgetKind::Timer,
                          WidgetKind::Media, WidgetKind::Plugin}) {
    if (text == kind_text(kind)) return kind;
  }
  return std::nullopt;
}

std::string_view layer_text(PinLayer layer) {
  return layer == PinLayer::Desktop ? "desktop" : "top";
}

PinLayer layer_from_text(std::string_view text) {
  return text == "desktop" ? PinLayer::Desktop : PinLayer::Top;
}

}  // namespace tobri::core::board
