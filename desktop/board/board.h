// The board: the widgets on the panel's pages and their commands (list, add,
// remove, move to another page, set the cells). This header is what other
// areas and the set-up may use of it.
#pragma once

#include <memory>
#include <span>

#include <nlohmann/json.hpp>

#include "core/board/widget.h"
#include "core/json/text_writer.h"
#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// The board's part of the set-up: it has no state or thread of its own (its
// commands use the Core); answers its command rows.
CommandRows register_board(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
// The command rows alone, as the table joins them.
CommandRows board_commands();

// The wire form of board widgets, shared by the board commands and the pin
// commands: one compact JSON object per widget with its keys in a fixed
// order, and the board as an array of them.
//
// {"id", "kind", "pluginId" (only when it has one), "page", "col", "row",
// "w", "h", "createdAt", "updatedAt", "pin" (only when pinned: {"layer",
// "frame": {"x", "y", "w", "h"}, "holdsSlot"})}, in that order. write_widget
// writes it as text (the list answers write their rows with it); widget_json
// is the same as a value tree, for the pin commands.
void write_widget(json::TextWriter& out, const core::board::BoardWidget& widget);
nlohmann::ordered_json widget_json(const core::board::BoardWidget& widget);
// The widgets in list order; [] when there are none.
nlohmann::ordered_json widgets_json(std::span<const core::board::BoardWidget> widgets);

}  // namespace tobri::desktop
