// The two global shortcuts: registration at start and on change, the rule a
// user's shortcut meets, the display label, the commands and the key handler.
#include "desktop/shell/hotkey.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/core_state.h"
#include "core/json/convert.h"
#include "desktop/ipc/error.h"
#include "desktop/shell/controller.h"
#include "desktop/shell/visibility.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kHotkeyLog = "tobri_desktop_lib::shell::hotkey";
constexpr std::string_view kShellLog = "tobri_desktop_lib::shell";
constexpr std::string_view kVisibilityLog = "tobri_desktop_lib::shell::visibility";

fw::Status register_with_facility(const HotkeyState& state, const std::string& accelerator) {
  return state.app().shortcuts().register_shortcut(accelerator);
}

// Ends a running snooze: a newer generation, the flag cleared and, when it
// was set, the panel shown again and the tray told.
void end_running_snooze(Visibility& visibility) {
  // The generation moves on even when no snooze is running; only the work after the next line
  // depends on the flag.
  visibility.snooze_generation.fetch_add(1);
  // The exchange reads and clears the flag in one step, so if two callers end the same snooze at
  // once, just one of them updates the panel and the tray.
  if (!visibility.snoozed.exchange(false)) return;
  log::info(kVisibilityLog, "snooze over");
  schedule_visibility_change(visibility);
  refresh_tray(visibility);
}

// The stored text of a state: "off", the user's accelerator, or "" (automatic).
std::string stored_value(const HotkeyState::Snapshot& s) {
  // Off is tested first. An accelerator picked from the candidates has `custom` false and so gives
  // "", which keeps the choice automatic instead of fixing today's pick.
  if (s.off) return "off";
  if (s.custom && s.accelerator) return *s.accelerator;
  return "";
}

// What a change back to `s` asks for.
std::optional<std::string> request_of(const HotkeyState::Snapshot& s) {
  if (s.off) return std::string("off");
  if (s.custom && s.accelerator) return s.accelerator;
  return std::nullopt;
}

// The change is made live first and stored second, so an accelerator that can't be registered
// never reaches the settings. If storing fails, the live change is undone. The parameters are
// taken by value because they must outlive the suspension at the co_await.
fw::Task<CommandResult> set_hotkey(CommandCall call, std::shared_ptr<HotkeyState> state, const char* key,
                                   bool may_turn_off) {
  auto core = call.state<core::Core>("core");
  auto visibility = call.state<Visibility>("visibility");
  std::optional<std::string> requested = call.optional_text("accelerator");
  // An empty text from the page means the same as no accelerator: automatic.
  if (requested && requested->empty()) requested.reset();
  if (!may_turn_off && requested && *requested == "off") {
    co_return unexpected(CommandError{CommandErrorKind::InvalidInput, "The open shortcut can't be turned off"});
  }
  // Taken before the change, since afterwards the state no longer holds what a rollback needs.
  const HotkeyState::Snapshot before = state->snapshot();
  auto changed = reregister_hotkey(*state, requested);
  if (!changed) co_return unexpected(CommandError{CommandErrorKind::InvalidInput, changed.error()});
  refresh_tray(*visibility);
  // Built from the resulting state, not from the request. Asking for automatic may register
  // "Alt+Backquote" but stores "", which read_hotkey_preference turns into no preference, so the
  // next start tries the candidates again from the first.
  const std::string value = stored_value(state->snapshot());
  auto work = [core, key, value]() -> CommandResult {
    if (auto stored = core->settings.put_setting(key, value); !stored) {
      return unexpected(command_error_from_core(std::move(stored).error()));
    }
    return Json(nullptr);
  };
  auto stored = co_await core_blocking(call.app(), work);
  if (!stored) {
    // The page keeps showing the old shortcut: the old one is put back.
    (void)reregister_hotkey(*state, request_of(before));
    refresh_tray(*visibility);
    // The page gets the storage error, whether or not the old shortcut could be registered again.
    co_return stored;
  }
  co_return write_hotkey_reply(*changed);
}

}  // namespace

HotkeyState::Snapshot HotkeyState::snapshot() const {
  std::lock_guard lock(snapshot_mutex_);
  return snapshot_;
}

void HotkeyState::publish(Snapshot snapshot) {
  std::lock_guard lock(snapshot_mutex_);
  snapshot_ = std::move(snapshot);
}

std::string format_hotkey_label(const std::string& accelerator) {
  // Matches whole parts, case included. Parts without a row, such as "Alt" and "Shift", are shown
  // as they are unless they are a letter or digit key.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kParts{{
      {"Control", "Ctrl"},  {"Ctrl", "Ctrl"},   {"CommandOrControl", "Ctrl"},
      {"Super", "Win"},     {"Meta", "Win"},    {"Command", "Win"},
      {"Cmd", "Win"},       {"Backquote", "`"}, {"Minus", "-"},
      {"Equal", "="},       {"BracketLeft", "["}, {"BracketRight", "]"},
      {"Backslash", "\\"},  {"Semicolon", ";"}, {"Quote", "'"},
      {"Comma", ","},       {"Period", "."},    {"Slash", "/"},
  }};
  std::string label;
  std::size_t start = 0;
  // Takes one part between plus signs per round. For "Control+Alt+KeyN" the first '+' is at 7,
  // giving "Ctrl"; the next part starts at 8 and stays "Alt"; the last starts at 12, finds no
  // further '+', gives "N" and ends the loop with "Ctrl+Alt+N".
  while (true) {
    const std::size_t end = accelerator.find('+', start);
    const std::string part = accelerator.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string shown = part;
    const auto row = std::find_if(kParts.begin(), kParts.end(), [&](const auto& r) { return r.first == part; });
    if (row != kParts.end()) {
      shown = std::string(row->second);
    } else if (part.size() >= 3 && part.rfind("Key", 0) == 0) {
      shown = part.substr(3);
    } else if (part.size() >= 5 && part.rfind("Digit", 0) == 0) {
      // "Digit1" becomes "1".
      shown = part.substr(5);
    }
    if (start != 0) label += "+";
    label += shown;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return label;
}

std::optional<std::string> read_hotkey_preference(core::Core& core, const char* key) {
  auto stored = core.settings.get(key);
  if (!stored) {
    log::warn(kShellLog, "could not read hotkey preference: {}", stored.error().display());
    return std::nullopt;
  }
  // Two layers: the read succeeded, but the key may have no value, or the empty text that stands
  // for automatic.
  if (!*stored || (*stored)->empty()) return std::nullopt;
  return **stored;
}

std::optional<std::string> register_first_free_hotkey(HotkeyState& state) {
  // The order of the candidates is the order of preference. The first success stays registered and
  // ends the search; a refused one is logged and passed over.
  for (const char* candidate : state.candidates()) {
    if (auto registered = register_with_facility(state, candidate); registered) {
      log::info(kHotkeyLog, "{} hotkey: {}", state.name(), candidate);
      return std::string(candidate);
    } else {
      log::warn(kHotkeyLog, "{} hotkey {} unavailable: {}", state.name(), candidate, registered.error().message);
    }
  }
  log::warn(kHotkeyLog, "no {} hotkey available", state.name());
  return std::nullopt;
}

void register_hotkey(HotkeyState& state, const std::optional<std::string>& stored) {
  std::lock_guard change(state.change_mutex);
  HotkeyState::Snapshot s;
  // A stored "off" is honoured here for either shortcut; it is set_hotkey that refuses it for the
  // open one. Nothing is registered.
  if (stored && *stored == "off") {
    log::info(kHotkeyLog, "{} hotkey: off", state.name());
    s.off = true;
    state.publish(s);
    return;
  }
  if (stored) {
    if (auto registered = register_with_facility(state, *stored); registered) {
      log::info(kHotkeyLog, "{} hotkey (custom): {}", state.name(), *stored);
      s.accelerator = *stored;
      s.custom = true;
    } else {
      log::warn(kHotkeyLog, "saved {} hotkey {} unavailable ({}); using automatic", state.name(), *stored,
                registered.error().message);
    }
  }
  // Reached with no preference, or when the saved one was refused. In the second case `custom`
  // stays false but the setting is not rewritten, so the next start tries the saved accelerator
  // again.
  if (!s.accelerator) s.accelerator = register_first_free_hotkey(state);
  state.publish(s);
}

Expected<HotkeyInfo, std::string> reregister_hotkey(HotkeyState& state, const std::optional<std::string>& requested) {
  std::lock_guard change(state.change_mutex);
  const bool turn_off = requested && *requested == "off";
  // Both checks come before anything is released, so a request refused here leaves the current
  // shortcut working.
  if (requested && !turn_off) {
    auto parsed = fw::parse_shortcut(*requested);
    if (!parsed) return unexpected(fmt::format("\"{}\" isn't a shortcut this app understands", *requested));
    // Shift is not in the mask: "Shift+KeyA" is refused, "Control+KeyA" passes.
    if ((parsed->modifiers & (fw::kShortcutControl | fw::kShortcutAlt | fw::kShortcutSuper)) == 0) {
      return unexpected(std::string("Use Ctrl, Alt or Win with the key, so typing elsewhere still works"));
    }
  }
  HotkeyState::Snapshot s = state.snapshot();
  const std::optional<std::string> old = s.accelerator;
  s.accelerator.reset();
  // Readers see no accelerator while the swap runs, though `custom` and `off` keep their old
  // values. This is also the state that remains if neither the new nor the old accelerator can be
  // registered.
  state.publish(s);
  if (old) {
    // The old accelerator goes first, so that it can be asked for again or be picked as a
    // candidate. A failed release is logged and the change goes on.
    if (auto released = state.app().shortcuts().unregister_shortcut(*old); !released) {
      log::warn(kHotkeyLog, "could not unregister {} hotkey {}: {}", state.name(), *old, released.error().message);
    }
  }
  if (turn_off) {
    s.off = true;
    s.custom = false;
  } else if (!requested) {
    // Finding no free candidate is still a success: the reply then has a null label and
    // accelerator.
    s.accelerator = register_first_free_hotkey(state);
    s.custom = false;
    s.off = false;
  } else if (auto registered = register_with_facility(state, *requested); registered) {
    s.accelerator = *requested;
    s.custom = true;
    s.off = false;
  } else {
    log::warn(kHotkeyLog, "{} hotkey {} unavailable: {}", state.name(), *requested, registered.error().message);
    // Puts the old accelerator back with its old flags, which `s` still carries. The caller gets
    // an error either way.
    if (old && register_with_facility(state, *old)) {
      s.accelerator = old;
      state.publish(s);
    }
    return unexpected(fmt::format("{} is already in use", format_hotkey_label(*requested)));
  }
  state.publish(s);
  // Fine under the change lock, because reading takes just the snapshot lock.
  return read_hotkey(state);
}

HotkeyInfo read_hotkey(const HotkeyState& state) {
  const auto s = state.snapshot();
  HotkeyInfo info;
  info.accelerator = s.accelerator;
  if (s.accelerator) info.label = format_hotkey_label(*s.accelerator);
  info.custom = s.custom;
  info.off = s.off;
  return info;
}

std::optional<std::string> hotkey_label(const HotkeyState& state) { return read_hotkey(state).label; }

Json write_hotkey_reply(const HotkeyInfo& info) {
  Json reply = Json::object();
  reply["label"] = json::or_null(info.label);
  reply["accelerator"] = json::or_null(info.accelerator);
  reply["custom"] = info.custom;
  reply["off"] = info.off;
  return reply;
}

void register_shortcuts(fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  auto open = std::make_shared<OpenHotkey>(app);
  register_hotkey(*open, read_hotkey_preference(*core, kOpenHotkeyKey));
  // Managed only after registration, so a command that finds the state also finds the start-up
  // result in it.
  app.manage(open);
  auto snooze = std::make_shared<SnoozeHotkey>(app);
  register_hotkey(*snooze, read_hotkey_preference(*core, kSnoozeHotkeyKey));
  app.manage(snooze);
}

void hotkey_handler(const fw::AppHandle& app, const fw::Shortcut& shortcut, fw::ShortcutState state) {
  // Acts on the press alone; otherwise the release would toggle a second time.
  if (state != fw::ShortcutState::Pressed) return;
  const auto controller = app.try_state<ShellController>();
  const auto visibility = app.try_state<Visibility>();
  if (!controller || !visibility) return;
  bool is_snooze = false;
  if (const auto snooze = app.try_state<SnoozeHotkey>()) {
    const auto s = snooze->snapshot();
    if (s.accelerator) {
      const auto parsed = fw::parse_shortcut(*s.accelerator);
      // The state keeps text while the press brings an id, so the text is parsed to compare them.
      // A press that doesn't match the snooze shortcut is handled as the open one.
      is_snooze = parsed && parsed->id == shortcut.id;
    }
  }
  if (is_snooze) {
    if (!visibility->snoozed.load()) {
      snooze_shell(*visibility);
    } else {
      end_running_snooze(*visibility);
    }
    return;
  }
  // A hidden panel comes back pinned open, a pinned one closes, and one that is showing but not
  // pinned becomes pinned.
  uint16_t word = kExpandedPinned;
  if (visibility_is_hidden(*visibility)) {
    // Both the snooze and the hidden flag are cleared, as either could keep the panel away.
    end_running_snooze(*visibility);
    set_hidden(*visibility, false);
  } else {
    bool pinned = false;
    {
      // Held for this read alone and released before set_shell_state is called on the same
      // controller.
      std::lock_guard lock(controller->mutex());
      pinned = controller->read_record().pinned;
    }
    word = pinned ? kCollapsed : kExpandedPinned;
  }
  log::info(kHotkeyLog, "open shortcut pressed: {}", word == kCollapsed ? "closing the panel" : "pinning the panel open");
  set_shell_state(*controller, word);
  schedule_visibility_change(*visibility);
}

CommandResult shell_get_hotkey(CommandCall& call) {
  return write_hotkey_reply(read_hotkey(*call.state<OpenHotkey>("hotkey")));
}

CommandResult shell_get_snooze_hotkey(CommandCall& call) {
  return write_hotkey_reply(read_hotkey(*call.state<SnoozeHotkey>("snooze")));
}

fw::Task<CommandResult> shell_set_hotkey(CommandCall call) {
  // Fetched in its own statement because the next one moves `call` away, and the order in which
  // arguments are evaluated is not fixed.
  std::shared_ptr<HotkeyState> state = call.state<OpenHotkey>("hotkey");
  auto task = set_hotkey(std::move(call), std::move(state), kOpenHotkeyKey, false);
  co_return co_await std::move(task);
}

fw::Task<CommandResult> shell_set_snooze_hotkey(CommandCall call) {
  std::shared_ptr<HotkeyState> state = call.state<SnoozeHotkey>("snooze");
  // The `true` lets "off" through, unlike for the open shortcut.
  auto task = set_hotkey(std::move(call), std::move(state), kSnoozeHotkeyKey, true);
  co_return co_await std::move(task);
}

}  // namespace tobri::desktop
