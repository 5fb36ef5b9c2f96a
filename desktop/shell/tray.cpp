// The tray icon, its tooltip and its menu.
#include "desktop/shell/tray.h"

#include <fmt/format.h>

#include "desktop/shell/autostart.h"
#include "desktop/shell/hotkey.h"
#include "desktop/shell/settings_window.h"
#include "desktop/shell/shutdown.h"
#include "desktop/shell/visibility.h"
#include "framework/log.h"
#include "framework/tray.h"

namespace tobri::desktop {
namespace {

// Builds the tray icon and its menu, words the tooltip and carries out menu clicks. build_tray
// registers on_tray_menu as the click handler, which picks the action by item id, so each id must
// match in both. The tooltip is worked out afresh from the Visibility flags and the shortcut
// labels; set_hidden and the snooze functions call refresh_tray once they have changed a flag.
constexpr std::string_view kTrayLog = "tobri_desktop_lib::shell::tray";
// Used for the text only: the timer runs for kSnoozeLength, so both, and the menu's "Hide for 10
// minutes", have to change together.
constexpr int kSnoozeMinutes = 10;

// Empty both when the app holds no such State and when the shortcut has no label; the tooltip then
// gives a mouse hint instead.
template <class State>
std::optional<std::string> label_of(const fw::AppHandle& app) {
  const auto state = app.try_state<State>();
  return state ? hotkey_label(*state) : std::nullopt;
}

}  // namespace

std::string tray_tooltip_text(const Visibility& visibility) {
  const fw::AppHandle& app = visibility.app();
  // Tested before hidden, so with both flags set the text names the snooze shortcut, not the open
  // one.
  if (visibility.snoozed.load()) {
    if (const auto label = label_of<SnoozeHotkey>(app)) {
      return fmt::format("Tobri Galdrum (snoozed for {} min) \u2014 {} to bring it back", kSnoozeMinutes, *label);
    }
    return fmt::format("Tobri Galdrum (snoozed for {} min) \u2014 right-click to show", kSnoozeMinutes);
  }
  const auto label = label_of<OpenHotkey>(app);
  if (visibility.hidden.load()) {
    if (label) return fmt::format("Tobri Galdrum (hidden) \u2014 {} to show", *label);
    return "Tobri Galdrum (hidden) \u2014 right-click to show";
  }
  if (label) return fmt::format("Tobri Galdrum \u2014 {} to open", *label);
  return "Tobri Galdrum \u2014 hover the top of the screen";
}

void refresh_tray(Visibility& visibility) {
  const fw::AppHandle& app = visibility.app();
  // Without an icon there is nothing to update; build_tray works out the first tooltip itself.
  if (!app.tray().exists(kTrayId)) return;
  (void)app.tray().set_tooltip(kTrayId, tray_tooltip_text(visibility));
}

fw::Status build_tray(fw::AppHandle& app) {
  using Kind = fw::TrayMenuItem::Kind;
  fw::TrayIcon icon;
  icon.id = kTrayId;
  icon.menu.push_back({Kind::Item, "show", "Show Tobri Galdrum", false});
  icon.menu.push_back({Kind::Item, "snooze", "Hide for 10 minutes", false});
  icon.menu.push_back({Kind::Item, "settings", "Settings\u2026", false});
  icon.menu.push_back({Kind::Check, kTrayAutostartItemId, "Start at login", query_autostart_task()});
  app.manage(std::make_shared<TrayAutostartItem>(TrayAutostartItem{kTrayId, kTrayAutostartItemId}));
  icon.menu.push_back({Kind::Separator, "", "", false});
  icon.menu.push_back({Kind::Item, "quit", "Quit Tobri Galdrum", false});
  if (const auto visibility = app.try_state<Visibility>()) icon.tooltip = tray_tooltip_text(*visibility);
  return app.tray().create(icon, on_tray_menu);
}

void on_tray_menu(const fw::AppHandle& app, const std::string& id) {
  if (id == "show") {
    if (const auto visibility = app.try_state<Visibility>()) {
      // Both flags have to be cleared, as either one alone keeps the panel hidden.
      finish_snooze(*visibility);
      set_hidden(*visibility, false);
    }
  } else if (id == "snooze") {
    if (const auto visibility = app.try_state<Visibility>()) snooze_shell(*visibility);
  } else if (id == "settings") {
    open_settings_window(app, "");
  } else if (id == kTrayAutostartItemId) {
    // The new value is the opposite of what the query answers now, not of the mark the menu shows.
    if (auto changed = set_autostart(app, !query_autostart_task()); !changed) {
      log::error(kTrayLog, "failed to change autostart: {}", changed.error());
    }
  } else if (id == "quit") {
    request_quit(app, QuitReason::User);
  }
}

}  // namespace tobri::desktop
