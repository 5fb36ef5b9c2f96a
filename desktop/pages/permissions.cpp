// The table of the app's page command permissions.
#include "desktop/pages/permissions.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tobri::desktop::pages {
namespace {

// Built-in commands every window may call, by area.
constexpr std::array<std::string_view, 8> kApp{
    "bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
    "version", "framework_version"};
// Names stand without their area; add_area puts the prefix on, so "listen" here becomes
// "plugin:event|listen".
constexpr std::array<std::string_view, 4> kEvent{"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<std::string_view, 5> kImage{"from_bytes", "from_path", "new", "rgba", "size"};
// The array size must equal the number of names. One name too many does not compile, but one too
// few leaves an empty string at the end, which would become the entry "plugin:menu|".
constexpr std::array<std::string_view, 22> kMenu{
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
    "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
    "text"};
constexpr std::array<std::string_view, 2> kOpener{"open_url", "reveal_item_in_dir"};
constexpr std::array<std::string_view, 8> kPath{"basename", "dirname", "extname", "is_absolute",
                                                "join", "normalize", "resolve", "resolve_directory"};
constexpr std::array<std::string_view, 1> kResources{"close"};
constexpr std::array<std::string_view, 12> kTray{
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
constexpr std::array<std::string_view, 4> kWebview{"get_all_webviews", "internal_toggle_devtools",
                                                   "webview_position", "webview_size"};
constexpr std::array<std::string_view, 28> kWindow{
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
    "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"};

// The window sets.
const std::vector<std::string> kAllButPins{"alarm-overlay", "break-overlay", "main", "settings"};
// A pattern, as each pinned widget's window has its own label: "pin-01HZX" matches, "pin" without
// the hyphen does not.
const std::vector<std::string> kPins{"pin-*"};
const std::vector<std::string> kSettings{"settings"};

// Where plugin:opener|open_url may take a page.
const std::vector<std::string> kOpenerScope{"mailto:*", "tel:*", "http://*", "https://*"};

// Turns one area's names into entries open to both window sets, which together cover every window
// of the app. The area in the command keeps equal names apart: "new" becomes "plugin:image|new",
// "plugin:menu|new" and "plugin:tray|new". N is deduced from the array, so areas of different
// lengths share this code.
template <std::size_t N>
void add_area(std::vector<fw::AllowedCommand>& out, std::string_view area, const std::array<std::string_view, N>& names) {
  for (const auto name : names) {
    fw::AllowedCommand entry;
    entry.command = "plugin:" + std::string(area) + "|" + std::string(name);
    entry.window_sets = {kAllButPins, kPins};
    // Compares the full command, so reveal_item_in_dir in the same area keeps an empty URL scope.
    if (entry.command == "plugin:opener|open_url") entry.url_scope = kOpenerScope;
    out.push_back(std::move(entry));
  }
}

}  // namespace

// The ten areas give 8 + 4 + 5 + 22 + 2 + 8 + 1 + 12 + 4 + 28 = 94 entries, and the two narrower
// ones below bring the total to 96. The tests pin both numbers, so adding or removing a command
// means changing them too.
fw::CommandPermissions page_command_permissions() {
  std::vector<fw::AllowedCommand> entries;
  add_area(entries, "app", kApp);
  add_area(entries, "event", kEvent);
  add_area(entries, "image", kImage);
  add_area(entries, "menu", kMenu);
  add_area(entries, "opener", kOpener);
  add_area(entries, "path", kPath);
  add_area(entries, "resources", kResources);
  add_area(entries, "tray", kTray);
  add_area(entries, "webview", kWebview);
  add_area(entries, "window", kWindow);
  // These two stay out of kWindow because add_area would open them to every window. The braces
  // fill command, window sets and URL scope in that order.
  entries.push_back({"plugin:window|destroy", {kSettings}, {}});
  entries.push_back({"plugin:window|start_resize_dragging", {kPins}, {}});
  return fw::CommandPermissions(std::move(entries));
}

}  // namespace tobri::desktop::pages
