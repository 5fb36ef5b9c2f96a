// The settings keys in use, by owning area. Keys are dotted lower-case names;
// the plug-in setting values sit under "plugin_settings/" and the plug-in id.
#pragma once

#include <string>
#include <string_view>

namespace tobri::core::settings::keys {

// Tasks: the current task's id; the hour (0 to 6, as text) a new day starts.
inline constexpr std::string_view kTasksCurrent = "tasks.current";
inline constexpr std::string_view kTasksDayStartHour = "tasks.day_start_hour";

// Shell windows.
inline constexpr std::string_view kShellHidden = "shell.hidden";  // flag
inline constexpr std::string_view kShellMonitor = "shell.monitor";
inline constexpr std::string_view kShellHotkey = "shell.hotkey";
inline constexpr std::string_view kShellSnoozeHotkey = "shell.snooze_hotkey";
inline constexpr std::string_view kShellMaximizedLook = "shell.maximized_look";  // pill, idle, line
inline constexpr std::string_view kShellPopups = "shell.popups";                 // JSON
inline constexpr std::string_view kShellAutostartSet = "shell.autostart_set";    // flag

// Focus timer: JSON of the timer settings.
inline constexpr std::string_view kTimerSettings = "timer.settings";

// Appearance: JSON of the pill and panel styles and the face mode.
inline constexpr std::string_view kAppearancePill = "appearance.pill";
inline constexpr std::string_view kAppearancePanel = "appearance.panel";
inline constexpr std::string_view kAppearanceGaldrum = "appearance.galdrum";

// Music player.
inline constexpr std::string_view kMusicTobriLyrics = "music.tobri_lyrics";  // flag

// Plug-in management.
inline constexpr std::string_view kPluginsDeveloperMode = "plugins.developer_mode";  // flag
inline constexpr std::string_view kPluginsBlocklistIssuedAt = "plugins.blocklist_issued_at";

// Agents: the bearer token; JSON of the agent settings.
inline constexpr std::string_view kAgentsToken = "agents.token";
inline constexpr std::string_view kAgentsSettings = "agents.settings";

// The key of a plug-in's setting values (a JSON object): "plugin_settings/<id>".
inline constexpr std::string_view kPluginSettingsPrefix = "plugin_settings/";
inline std::string plugin_settings(std::string_view plugin_id) {
  std::string key(kPluginSettingsPrefix);
  key += plugin_id;
  return key;
}

}  // namespace tobri::core::settings::keys
