// Global shortcuts: the accelerator grammar, the shortcuts the app holds, the
// road to the backend's hooks and key events handed to the app's handler.
#include "framework/shortcuts.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <functional>

#include <fmt/format.h>

#include "framework/app_core.h"
#include "framework/log.h"

namespace tobri::fw {
namespace {

// Turns accelerator text into a canonical shortcut and uses the id derived from it to tie
// registration, lookup and key events together. Registering and unregistering parse on the
// caller's thread, then go to the main thread, where the map of held shortcuts is checked, the
// backend asked and the map changed only if the backend agreed. The backend's key events come back
// by id, are looked up in the same map and passed to the app's handler. A mutex guards the map
// because lookups may come from other threads.
struct ModifierName {
  std::string_view name;
  uint32_t flag;
};
// Names here must be lower case: they are compared with tokens that were lowered first.
constexpr std::array<ModifierName, 10> kModifierNames{{
    {"shift", kShortcutShift},
    {"control", kShortcutControl},
    {"ctrl", kShortcutControl},
    {"commandorcontrol", kShortcutControl},
    {"alt", kShortcutAlt},
    {"option", kShortcutAlt},
    {"super", kShortcutSuper},
    {"meta", kShortcutSuper},
    {"command", kShortcutSuper},
    {"cmd", kShortcutSuper},
}};

// Keys by their code names; letters, digits and F1-F24 are made below.
constexpr std::array<std::string_view, 30> kNamedKeys{
    "Backquote", "Minus",     "Equal",    "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote",
    "Comma",     "Period",    "Slash",    "Space",       "Enter",        "Tab",       "Escape",    "Backspace",
    "Delete",    "Insert",    "Home",     "End",         "PageUp",       "PageDown",  "ArrowUp",   "ArrowDown",
    "ArrowLeft", "ArrowRight", "PrintScreen", "ScrollLock", "Pause", "CapsLock",
};

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The key's code name, or none.
std::optional<std::string> key_name(std::string_view token) {
  const std::string low = lower(token);
  // A lone "f" ends here as "KeyF"; the function key branch below needs at least one digit after
  // it.
  if (low.size() == 1 && std::isalpha(static_cast<unsigned char>(low[0]))) {
    return "Key" + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(low[0]))));
  }
  if (low.size() == 1 && std::isdigit(static_cast<unsigned char>(low[0]))) return "Digit" + low;
  if (low.size() == 4 && low.rfind("key", 0) == 0 && std::isalpha(static_cast<unsigned char>(low[3]))) {
    return "Key" + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(low[3]))));
  }
  if (low.size() == 6 && low.rfind("digit", 0) == 0 && std::isdigit(static_cast<unsigned char>(low[5]))) {
    return "Digit" + low.substr(5);
  }
  // Three characters at most means at most two digits, so std::stoi cannot overflow. "f12" gives
  // "F12", while "f0", "f05" and "f25" give none.
  if (low.size() >= 2 && low.size() <= 3 && low[0] == 'f' &&
      std::all_of(low.begin() + 1, low.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    const int n = std::stoi(low.substr(1));
    if (n >= 1 && n <= 24 && low[1] != '0') return fmt::format("F{}", n);
    return std::nullopt;
  }
  for (const auto name : kNamedKeys) {
    // Returns the table's spelling, not the caller's, so "pageup" and "PageUp" end up as the same
    // key.
    if (lower(name) == low) return std::string(name);
  }
  return std::nullopt;
}

}  // namespace

std::string Shortcut::text() const {
  std::string out;
  // The order is fixed here, not taken from the input: "shift+ctrl+a" has flags 1 | 2 = 3 and
  // reads "Control+Shift+KeyA". The id is hashed from this text, so changing the order or the
  // names changes the ids.
  for (const auto& [flag, name] : {std::pair{kShortcutControl, "Control"}, std::pair{kShortcutAlt, "Alt"},
                                   std::pair{kShortcutShift, "Shift"}, std::pair{kShortcutSuper, "Super"}}) {
    if (modifiers & flag) out += std::string(name) + "+";
  }
  return out + key;
}

Result<Shortcut> parse_shortcut(std::string_view accelerator) {
  if (accelerator.empty()) return fail(ErrorCode::Other, "an empty shortcut");
  if (accelerator.size() > kMaxAcceleratorLength) {
    return fail(ErrorCode::Other, fmt::format("a shortcut of more than {} characters", kMaxAcceleratorLength));
  }
  Shortcut shortcut;
  std::optional<std::string> key;
  std::size_t start = 0;
  // `<=` lets a trailing "+" be seen: for "A+" the second round starts at 2, the size, and finds
  // an empty token. With `<` that text would pass as "A".
  while (start <= accelerator.size()) {
    const std::size_t end = std::min(accelerator.find('+', start), accelerator.size());
    const std::string_view token = accelerator.substr(start, end - start);
    start = end + 1;
    if (token.empty()) return fail(ErrorCode::Other, "an empty part in the shortcut");
    // Tested before the token is looked up, so both "A+Ctrl" and "A+B" fail here.
    if (key) return fail(ErrorCode::Other, "the key must come last, after the modifiers");
    const std::string low = lower(token);
    const auto modifier = std::find_if(kModifierNames.begin(), kModifierNames.end(),
                                       [&](const ModifierName& m) { return m.name == low; });
    if (modifier != kModifierNames.end()) {
      // Flags are or-ed, so a modifier given twice, as in "Ctrl+Control+A", counts once.
      shortcut.modifiers |= modifier->flag;
      continue;
    }
    key = key_name(token);
    if (!key) return fail(ErrorCode::Other, fmt::format("unknown key `{}`", token));
  }
  if (!key) return fail(ErrorCode::Other, "a shortcut needs a key");
  shortcut.key = *key;
  // Hashed from the canonical text, so "ctrl+n" and "Control+KeyN" share an id. std::hash promises
  // equal results only within one run of the program, so the id is not one to store.
  shortcut.id = static_cast<uint32_t>(std::hash<std::string>{}(shortcut.text()));
  return shortcut;
}

// --- AppCore ---------------------------------------------------------------------------------

Status AppCore::register_shortcut(std::string_view accelerator) {
  auto parsed = parse_shortcut(accelerator);
  if (!parsed) return unexpected(std::move(parsed).error());
  const Shortcut shortcut = std::move(parsed).value();
  // Capturing `shortcut` by reference relies on this call waiting until the closure has run.
  return call_on_main<Ok>([this, &shortcut]() -> Status {
    if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
    {
      std::lock_guard lock(shell_mutex_);
      if (shortcuts_.count(shortcut.id) != 0) {
        return fail(ErrorCode::Other, fmt::format("{} is registered already", shortcut.text()));
      }
    }
    // The mutex is not held during the backend call. A refusal returns before the map is touched,
    // so a combination the system did not grant is never listed as held.
    if (auto taken = backend_->register_shortcut_impl(shortcut); !taken) return taken;
    std::lock_guard lock(shell_mutex_);
    shortcuts_.emplace(shortcut.id, shortcut);
    return Ok{};
  });
}

Status AppCore::unregister_shortcut(std::string_view accelerator) {
  auto parsed = parse_shortcut(accelerator);
  if (!parsed) return unexpected(std::move(parsed).error());
  const Shortcut shortcut = std::move(parsed).value();
  return call_on_main<Ok>([this, &shortcut]() -> Status {
    if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
    {
      std::lock_guard lock(shell_mutex_);
      if (shortcuts_.count(shortcut.id) == 0) {
        return fail(ErrorCode::Other, fmt::format("{} is not registered", shortcut.text()));
      }
    }
    // If the backend fails to release it, the entry stays: its key events still reach the handler
    // and the caller can try again.
    if (auto released = backend_->unregister_shortcut_impl(shortcut); !released) return released;
    std::lock_guard lock(shell_mutex_);
    shortcuts_.erase(shortcut.id);
    return Ok{};
  });
}

bool AppCore::shortcut_registered(std::string_view accelerator) const {
  auto parsed = parse_shortcut(accelerator);
  // Text that does not parse counts as not registered; the reason is dropped.
  if (!parsed) return false;
  std::lock_guard lock(shell_mutex_);
  return shortcuts_.count(parsed->id) != 0;
}

void AppCore::on_shortcut(uint32_t id, ShortcutState state) {
  assert(on_main_thread());
  std::optional<Shortcut> shortcut;
  {
    std::lock_guard lock(shell_mutex_);
    // The shortcut is copied out so that the handler runs without the mutex, which registering,
    // unregistering and lookups all take. An id no longer in the map, such as one just
    // unregistered, is dropped below.
    if (const auto it = shortcuts_.find(id); it != shortcuts_.end()) shortcut = it->second;
  }
  if (!shortcut || !registrations_.shortcuts) return;
  // A std::exception from the handler is logged and goes no further, so it does not unwind into
  // the caller that delivered the key event.
  try {
    registrations_.shortcuts(handle(), *shortcut, state);
  } catch (const std::exception& e) {
    log::error(kFrameworkLogTarget, "the shortcut handler failed: {}", e.what());
  }
}

// --- handles ---------------------------------------------------------------------------------

GlobalShortcuts AppHandle::shortcuts() const { return GlobalShortcuts(*this); }

Status GlobalShortcuts::register_shortcut(std::string_view accelerator) const {
  return app_.core().register_shortcut(accelerator);
}
Status GlobalShortcuts::unregister_shortcut(std::string_view accelerator) const {
  return app_.core().unregister_shortcut(accelerator);
}
// Unlike the two calls above, this one reads the map on the calling thread, so another thread may
// change the answer as soon as it is returned.
bool GlobalShortcuts::is_registered(std::string_view accelerator) const {
  return app_.core().shortcut_registered(accelerator);
}

}  // namespace tobri::fw
