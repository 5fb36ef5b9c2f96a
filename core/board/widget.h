// The board widget as the core reads and writes it: its kind, its page and
// cells, and the pin that makes it a window of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/board/grid.h"

namespace tobri::core::board {

// Stored in widgets.kind as exactly the lower-case name.
enum class WidgetKind : uint8_t { Tasks, Notes, Timer, Media, Plugin };

// "tasks", "notes", "timer", "media", "plugin".
std::string_view kind_text(WidgetKind kind);
// The kind of a stored text, compared exactly; none for any other text.
std::optional<WidgetKind> kind_from_text(std::string_view text);

// Which layer a pinned widget's window sits on. Stored as "top" and "desktop";
// any stored text other than "desktop" reads as top.
enum class PinLayer : uint8_t { Top, Desktop };

std::string_view layer_text(PinLayer layer);
PinLayer layer_from_text(std::string_view text);

// The pinned window's frame, stored unchanged (the shell gives it meaning).
struct PinFrame {
  int64_t x = 0;
  int64_t y = 0;
  int64_t w = 0;
  int64_t h = 0;
  friend bool operator==(const PinFrame&, const PinFrame&) = default;
};

struct WidgetPin {
  PinLayer layer = PinLayer::Top;
  PinFrame frame;
  // True while the widget keeps its cells on the board. Without its slot a
  // pinned widget is off the board: its stored cells count as free.
  bool holds_slot = true;
  friend bool operator==(const WidgetPin&, const WidgetPin&) = default;
};

struct BoardWidget {
  std::string id;                        // a ULID for widgets the app makes
  WidgetKind kind = WidgetKind::Tasks;
  std::optional<std::string> plugin_id;  // only plug-in widgets have one
  int64_t page = 0;                      // from 0
  Rect rect;                             // its cells on that page
  int64_t created_at = 0;                // Unix ms
  int64_t updated_at = 0;
  std::optional<WidgetPin> pin;          // none while not pinned
  friend bool operator==(const BoardWidget&, const BoardWidget&) = default;

  // On the board: not pinned, or pinned with its slot kept.
  bool holds_cells() const { return !pin || pin->holds_slot; }
};

}  // namespace tobri::core::board
