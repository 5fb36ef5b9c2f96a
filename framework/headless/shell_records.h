// What the headless backend keeps in place of the desktop's shortcut grabs
// and status area: the global shortcuts the app holds, the combinations
// "other programs" hold (scripted, so that a grab can fail), and the tray
// icons with their menus and every tooltip they showed. Thread-safe: the
// hooks write on the main thread, the control interface reads from the
// bridge's.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/shortcuts.h"
#include "framework/tray.h"
#include "framework/types.h"

namespace tobri::fw::headless {

class ShellRecords {
 public:
  // How many tooltips an icon's history keeps (the oldest go first), and how
  // many combinations other programs may hold.
  static constexpr std::size_t kTooltipsKept = 100;
  static constexpr std::size_t kMaxTaken = 64;

  // Shortcuts.
  Status grab(const Shortcut& shortcut);
  void release(const Shortcut& shortcut);
  std::optional<Shortcut> held(uint32_t id) const;
  // Replaces what other programs hold.
  void set_taken(std::vector<Shortcut> taken);
  // {"registered": [{"accelerator", "id"}], "taken": [accelerator]}
  Json shortcuts_json() const;

  // Tray icons.
  void add_icon(const TrayIcon& icon);
  bool has_item(const std::string& icon, const std::string& item) const;
  Status set_tooltip(const std::string& icon, const std::string& tooltip);
  Status set_checked(const std::string& icon, const std::string& item, bool checked);
  // {"icons": [{"id", "tooltip", "tooltips": [...], "menu": [{"id", "text", "kind", "checked"}]}]}
  Json tray_json() const;

 private:
  struct Icon {
    TrayIcon icon;
    std::vector<std::string> tooltips;  // oldest first, the current one last
  };
  mutable std::mutex mutex_;
  std::map<uint32_t, Shortcut> held_;
  std::map<uint32_t, Shortcut> taken_;
  std::vector<Icon> icons_;  // in the order they were made
};

}  // namespace tobri::fw::headless
