// The wire form of board widgets, shared by the board commands and the pin
// commands: one compact JSON object per widget with its keys in a fixed
// order, and the board as an array of them.
#pragma once

#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "core/board/widget.h"

namespace tobri::desktop {

// {"id", "kind", "pluginId" (only when it has one), "page", "col", "row",
// "w", "h", "createdAt", "updatedAt", "pin" (only when pinned: {"layer",
// "frame": {"x", "y", "w", "h"}, "holdsSlot"})}, in that order.
nlohmann::ordered_json widget_json(const core::board::BoardWidget& widget);
// The widgets in list order; [] when there are none.
nlohmann::ordered_json widgets_json(std::span<const core::board::BoardWidget> widgets);

}  // namespace tobri::desktop
