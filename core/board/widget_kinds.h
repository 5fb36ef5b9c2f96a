// What each built-in widget kind is: its size when added, its smallest size,
// the built-in plug-in that owns it and its name in messages. The plug-in
// widget kind takes its sizes from its plug-in's manifest instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/board/widget.h"

namespace tobri::core::board {

// A size in cells.
struct Size {
  int64_t w = 0;
  int64_t h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct BuiltinKind {
  WidgetKind kind;
  Size default_size;
  Size min_size;
  std::string_view plugin_id;  // the built-in plug-in that owns the kind
  std::string_view name;       // "Focus timer is turned off"
};

inline constexpr BuiltinKind kBuiltinKinds[] = {
    {WidgetKind::Tasks, {6, 4}, {3, 2}, "galdrum.tobri.tasks", "Tasks"},
    {WidgetKind::Notes, {6, 3}, {3, 2}, "galdrum.tobri.notes", "Notes"},
    {WidgetKind::Timer, {3, 3}, {2, 2}, "galdrum.tobri.timer", "Focus timer"},
    {WidgetKind::Media, {6, 3}, {2, 2}, "galdrum.tobri.media", "Media"},
};

// The row of a built-in kind; none for WidgetKind::Plugin.
std::optional<BuiltinKind> builtin_kind(WidgetKind kind);

// The minimum size of a plug-in widget whose plug-in is not installed, or
// that has no plug-in id.
inline constexpr Size kUnknownPluginMinSize{2, 2};

}  // namespace tobri::core::board
