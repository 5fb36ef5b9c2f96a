// The widget section of an installed plug-in, for the board.
#include "core/plugins/plugin_widget_lookup.h"

namespace tobri::core::plugins {

// Reads the plug-in from the store on each call and copies out its two widget sizes and a usable
// flag, so a change shows at the next lookup.
Result<std::optional<board::PluginWidgetInfo>> StorePluginLookup::lookup(
    std::string_view plugin_id) const {
  using Answer = std::optional<board::PluginWidgetInfo>;
  auto plugin = store_->get_plugin(plugin_id);
  if (!plugin) return fail(std::move(plugin).error());
  // Absence is a successful empty answer; only a failed read is an error.
  if (!*plugin) return Answer();
  const WidgetSpec& widget = (*plugin)->manifest.widget;
  board::PluginWidgetInfo info;
  info.min_size = {widget.min_size.w, widget.min_size.h};
  info.default_size = {widget.default_size.w, widget.default_size.h};
  info.usable = (*plugin)->enabled && !(*plugin)->blocked;
  return Answer(info);
}

}  // namespace tobri::core::plugins
