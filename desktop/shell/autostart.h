// Start at login: an XDG autostart entry, `$XDG_CONFIG_HOME/autostart/`
// plus the desktop entry's file name, that runs the app's own executable
// when the user logs in. On by default: the first start applies that once
// and remembers it as `shell.autostart_set`; the settings page and the
// tray's check item switch it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/base/expected.h"
#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

inline constexpr const char* kAutostartSetKey = "shell.autostart_set";
// The app's desktop entry as scripts/install-desktop-entry.sh names it, and
// the app's icon in the icon theme (drawn in desktop/icons), which the
// entries, the windows, the tray and notifications name.
inline constexpr const char* kDesktopEntryName = "tobri-galdrum";
inline constexpr const char* kAppIconName = "tobri-galdrum";
// The same file name as the desktop entry.
inline constexpr const char* kAutostartEntryName = "tobri-galdrum.desktop";
// An entry larger than this is not read (and counts as on: it exists).
inline constexpr std::size_t kMaxAutostartEntryBytes = 64 * 1024;

// Where the entry lives: $XDG_CONFIG_HOME/autostart (an absolute
// XDG_CONFIG_HOME), else $HOME/.config/autostart; none without either.
std::optional<std::filesystem::path> autostart_entry_path();

// `path` as one argument of an Exec line: in double quotes, with ", `, $ and
// \ escaped, then every backslash doubled and % written %%, as desktop
// entries need; none for a path with a newline or carriage return, which an
// entry cannot carry.
std::optional<std::string> quoted_exec_argument(const std::string& path);

// The entry's text for the executable at `path`.
std::optional<std::string> autostart_entry_text(const std::string& path);

// Whether start at login is on: the entry exists and is not Hidden=true.
bool query_autostart_task();
// Writes the entry for the running executable, atomically; a failure text.
Status<std::string> create_autostart_task();
// Switches start at login, remembers that the user chose, sets the tray's
// check mark; answers the state after the change, or a failure text.
Expected<bool, std::string> set_autostart(const fw::AppHandle& app, bool on);
// The first start's default: on unless the user chose before; an entry that
// exists is written again (for the current executable's path).
void apply_autostart_default(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
// The set-up's step: the default, applied before the tray is built.
void start_autostart_default(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core);

// The tray's check item, published by the tray so that changes of start at
// login can set its mark.
struct TrayAutostartItem {
  std::string tray;  // the tray icon's id
  std::string item;  // the check item's id
};
// Sets the check mark from `on`, on the main thread; a failure is ignored.
void set_tray_autostart_mark(const fw::AppHandle& app, bool on);

CommandResult shell_get_autostart(CommandCall& call);
CommandResult shell_set_autostart(CommandCall& call);

}  // namespace tobri::desktop
