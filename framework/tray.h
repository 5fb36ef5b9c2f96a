// Tray icons: an icon in the desktop's status area with a tooltip and a menu
// of plain items, check items and separators. Reached as `app.tray()`; a
// click on a menu item comes to the handler given with the icon, on the main
// thread, with the item's id.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/types.h"

namespace tobri::fw {

inline constexpr std::size_t kMaxTrayTooltipLength = 1024;
inline constexpr std::size_t kMaxTrayItemTextLength = 256;
inline constexpr std::size_t kMaxTrayMenuItems = 32;

struct TrayMenuItem {
  enum class Kind { Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;    // what the handler receives; not empty, unique (none for a separator)
  std::string text;  // the label; not empty (none for a separator)
  bool checked = false;  // a check item's mark
};

struct TrayIcon {
  std::string id;  // unique among the app's icons; not empty
  std::string tooltip;
  std::vector<TrayMenuItem> menu;  // top to bottom
};

using TrayMenuHandler = std::function<void(const AppHandle&, const std::string& item)>;

// Every call may come from any thread; the change runs on the main thread.
class Tray {
 public:
  explicit Tray(AppHandle app) : app_(std::move(app)) {}
  // Builds the icon and its menu (waited for). Fails when the icon is
  // ill-formed or over the limits, its id is taken, or the desktop refuses it.
  Status create(const TrayIcon& icon, TrayMenuHandler on_menu) const;
  bool exists(const std::string& id) const;
  // Queued to the main thread, not waited for: a tooltip over the limit is
  // cut at a character boundary; an unknown icon is ignored there.
  Status set_tooltip(const std::string& id, const std::string& tooltip) const;
  // Sets a check item's mark (waited for).
  Status set_checked(const std::string& id, const std::string& item, bool checked) const;

 private:
  AppHandle app_;
};

}  // namespace tobri::fw
