// The board widget commands: list, add, remove, move to another page and set
// the cells of a widget. Each runs its work on the blocking pool through the
// widgets service; none emits an event (the page that made a change tells
// the others with "sync://changed").
#include "desktop/board/board.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "core/core_state.h"
#include "core/json/json.h"
#include "desktop/ipc/result.h"

namespace tobri::desktop {
namespace {

using core::board::BoardWidget;
using core::board::Rect;
using core::board::WidgetKind;

const json::Enumeration<WidgetKind>& widget_kinds() {
  static const auto kinds = json::enumeration<WidgetKind>({{"tasks", WidgetKind::Tasks},
                                                           {"notes", WidgetKind::Notes},
                                                           {"timer", WidgetKind::Timer},
                                                           {"media", WidgetKind::Media},
                                                           {"plugin", WidgetKind::Plugin}});
  return kinds;
}

// A Rect as the object {col, row, w, h} or as the array of the four in that
// order.
json::Result<Rect> read_rect(const json::Value& v) {
  static const auto object = json::record<Rect>("Rect")
                                 .field("col", &Rect::col)
                                 .field("row", &Rect::row)
                                 .field("w", &Rect::w)
                                 .field("h", &Rect::h);
  if (!v.is_array()) return object(v);
  auto four = json::array_of<4>(json::read_i64)(v);
  if (!four) return unexpected(std::move(four).error());
  return Rect{(*four)[0], (*four)[1], (*four)[2], (*four)[3]};
}

fw::Task<TextResult> widgets_list(CommandCall call) {
  auto core = call.state<core::Core>("core");
  co_return co_await text_blocking(call.app(), [&] {
    return list_text(core->widgets.list_widgets(), write_widget);
  });
}

fw::Task<CommandResult> widgets_add(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const WidgetKind kind = call.record("kind", widget_kinds());
  std::optional<std::string> plugin_id = call.optional_text("pluginId");
  const std::optional<int64_t> page = call.optional_i64("page");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->widgets.add_widget(kind, plugin_id, page), widget_json);
  });
}

fw::Task<CommandResult> widgets_remove(CommandCall call) {
  auto core = call.state<core::Core>("core");
  fw::AppHandle app = call.app();
  std::string id = call.text("id");
  co_return co_await core_blocking(call.app(), [&]() -> CommandResult {
    if (auto removed = core->widgets.remove_widget(id); !removed) {
      return unexpected(command_error_from_core(std::move(removed).error()));
    }
    // A pinned widget's window goes with it. The destroy request is carried
    // out on the main thread, not waited for; a window that is gone by then,
    // or never existed, is no failure.
    std::string label = "pin-" + id;
    if (app.window(label)) {
      (void)app.run_on_main([app, label = std::move(label)] {
        if (auto window = app.window(label)) (void)window->destroy();
      });
    }
    return Json(nullptr);
  });
}

fw::Task<TextResult> widgets_move_to_page(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("id");
  const int64_t page = call.i64("page");
  co_return co_await text_blocking(call.app(), [&] {
    return list_text(core->widgets.move_widget_to_page(id, page), write_widget);
  });
}

fw::Task<TextResult> widgets_set_layout(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("id");
  const Rect rect = call.record("rect", read_rect);
  co_return co_await text_blocking(call.app(), [&] {
    return list_text(core->widgets.set_widget_layout(id, rect), write_widget);
  });
}

}  // namespace

void write_widget(json::TextWriter& out, const BoardWidget& w) {
  out.begin_object();
  out.member("id", w.id);
  out.member("kind", core::board::kind_text(w.kind));
  if (w.plugin_id) out.member("pluginId", *w.plugin_id);
  out.member("page", w.page);
  out.member("col", w.rect.col);
  out.member("row", w.rect.row);
  out.member("w", w.rect.w);
  out.member("h", w.rect.h);
  out.member("createdAt", w.created_at);
  out.member("updatedAt", w.updated_at);
  if (w.pin) {
    out.key("pin");
    out.begin_object();
    out.member("layer", core::board::layer_text(w.pin->layer));
    out.key("frame");
    out.begin_object();
    out.member("x", w.pin->frame.x);
    out.member("y", w.pin->frame.y);
    out.member("w", w.pin->frame.w);
    out.member("h", w.pin->frame.h);
    out.end_object();
    out.member("holdsSlot", w.pin->holds_slot);
    out.end_object();
  }
  out.end_object();
}

nlohmann::ordered_json widget_json(const BoardWidget& w) { return written_tree(write_widget, w); }

nlohmann::ordered_json widgets_json(std::span<const BoardWidget> widgets) {
  return rows_tree(widgets, write_widget);
}

CommandRows board_commands() {
  static constexpr std::array kCommands{
      text_command("widgets_list", widgets_list),
      async_command("widgets_add", widgets_add),
      async_command("widgets_remove", widgets_remove),
      text_command("widgets_move_to_page", widgets_move_to_page),
      text_command("widgets_set_layout", widgets_set_layout),
  };
  return kCommands;
}

CommandRows register_board(fw::AppHandle& /*app*/, const std::shared_ptr<core::Core>& /*core*/) { return board_commands(); }

}  // namespace tobri::desktop
