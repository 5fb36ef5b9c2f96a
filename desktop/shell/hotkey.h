// The two global shortcuts: the open shortcut ("toggle") opens the panel
// pinned or closes a pinned one and brings back a hidden or snoozed panel;
// the snooze shortcut ("snooze") hides the panel for 10 minutes or ends a
// snooze. Each is automatic (the first free of three candidates), the
// user's own accelerator, or (the snooze shortcut only, through a command)
// off; stored as text under its settings key.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/expected.h"
#include "desktop/ipc/dispatch.h"
#include "framework/app.h"
#include "framework/shortcuts.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

inline constexpr const char* kOpenHotkeyKey = "shell.hotkey";
inline constexpr const char* kSnoozeHotkeyKey = "shell.snooze_hotkey";
inline constexpr std::array<const char*, 3> kOpenCandidates{"Alt+Backquote", "Control+Alt+Backquote",
                                                            "Control+Alt+KeyN"};
inline constexpr std::array<const char*, 3> kSnoozeCandidates{"Alt+Shift+Backquote", "Control+Alt+Shift+Backquote",
                                                              "Control+Alt+KeyH"};

// The reply of the four shortcut commands.
struct HotkeyInfo {
  std::optional<std::string> label;
  std::optional<std::string> accelerator;
  bool custom = false;
  bool off = false;
  bool operator==(const HotkeyInfo&) const = default;
};

// One global shortcut. A change holds the change lock for its whole run
// (which waits for the main thread to register keys); readers never take
// it: they copy the state published after each change.
class HotkeyState {
 public:
  struct Snapshot {
    std::optional<std::string> accelerator;
    bool custom = false;
    bool off = false;
  };
  HotkeyState(fw::AppHandle app, std::string name, std::array<const char*, 3> candidates)
      : app_(std::move(app)), name_(std::move(name)), candidates_(candidates) {}
  virtual ~HotkeyState() = default;

  const fw::AppHandle& app() const { return app_; }
  const std::string& name() const { return name_; }
  const std::array<const char*, 3>& candidates() const { return candidates_; }
  Snapshot snapshot() const;

  // Held by a change from start to end.
  std::mutex change_mutex;
  // With change_mutex held.
  void publish(Snapshot snapshot);

 private:
  const fw::AppHandle app_;
  const std::string name_;
  const std::array<const char*, 3> candidates_;
  mutable std::mutex snapshot_mutex_;  // held only to copy the snapshot in or out
  Snapshot snapshot_;
};

// Managed states, argument names `hotkey` and `snooze`.
class OpenHotkey final : public HotkeyState {
 public:
  explicit OpenHotkey(fw::AppHandle app) : HotkeyState(std::move(app), "toggle", kOpenCandidates) {}
};
class SnoozeHotkey final : public HotkeyState {
 public:
  explicit SnoozeHotkey(fw::AppHandle app) : HotkeyState(std::move(app), "snooze", kSnoozeCandidates) {}
};

// The accelerator as the user reads it: "Control+Alt+KeyN" is "Ctrl+Alt+N".
std::string format_hotkey_label(const std::string& accelerator);
// The stored preference; an empty text or a failed read (logged) is none.
std::optional<std::string> read_hotkey_preference(core::Core& core, const char* key);
// The start-up registration into a new state.
void register_hotkey(HotkeyState& state, const std::optional<std::string>& stored);
std::optional<std::string> register_first_free_hotkey(HotkeyState& state);
// A change: none = automatic, "off", or an accelerator. The message of a
// refused change.
Expected<HotkeyInfo, std::string> reregister_hotkey(HotkeyState& state, const std::optional<std::string>& requested);
HotkeyInfo read_hotkey(const HotkeyState& state);
std::optional<std::string> hotkey_label(const HotkeyState& state);
Json write_hotkey_reply(const HotkeyInfo& info);

// The set-up's steps: both shortcuts, registered and published.
void register_shortcuts(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);

// The global-shortcut facility's handler of every registered shortcut.
void hotkey_handler(const fw::AppHandle& app, const fw::Shortcut& shortcut, fw::ShortcutState state);

CommandResult shell_get_hotkey(CommandCall& call);
CommandResult shell_get_snooze_hotkey(CommandCall& call);
fw::Task<CommandResult> shell_set_hotkey(CommandCall call);
fw::Task<CommandResult> shell_set_snooze_hotkey(CommandCall call);

}  // namespace tobri::desktop
