// Global shortcuts: key combinations the app holds system-wide, whoever has
// the keyboard focus. Reached as `app.shortcuts()`; every press and release
// of a registered shortcut comes to the handler given to the builder
// (Builder::shortcut_handler), on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/types.h"

namespace tobri::fw {

// Modifier flags of a shortcut.
enum ShortcutModifier : uint32_t {
  kShortcutShift = 1u << 0,
  kShortcutControl = 1u << 1,
  kShortcutAlt = 1u << 2,
  kShortcutSuper = 1u << 3,
};

// The longest accelerator text taken.
inline constexpr std::size_t kMaxAcceleratorLength = 64;

// A parsed accelerator: its modifiers, its one key by its W3C code name
// ("KeyN", "Digit1", "Backquote", "F5", "Space", ...) and its id, which is
// the same for every text of the same combination.
struct Shortcut {
  uint32_t modifiers = 0;
  std::string key;
  uint32_t id = 0;
  // The canonical text: "Control+Alt+Shift+Super+Key", only the modifiers held.
  std::string text() const;
  bool operator==(const Shortcut&) const = default;
};

// Parses "Control+Alt+KeyN": tokens joined by "+", any modifiers first
// ("Shift"; "Control", "Ctrl" or "CommandOrControl"; "Alt" or "Option";
// "Super", "Meta", "Command" or "Cmd"), then exactly one key, case
// insensitive; a single letter or digit names that key. Fails with a text
// that says what is wrong.
Result<Shortcut> parse_shortcut(std::string_view accelerator);

enum class ShortcutState { Pressed, Released };
using ShortcutHandler = std::function<void(const AppHandle&, const Shortcut&, ShortcutState)>;

// Every call may come from any thread; registration runs on the main thread
// (waited for).
class GlobalShortcuts {
 public:
  explicit GlobalShortcuts(AppHandle app) : app_(std::move(app)) {}
  // Takes the combination system-wide. Fails when the text does not parse,
  // when the app holds it already, or when the system refuses it (another
  // program holds it: "... is in use").
  Status register_shortcut(std::string_view accelerator) const;
  // Lets it go; fails when the app does not hold it.
  Status unregister_shortcut(std::string_view accelerator) const;
  bool is_registered(std::string_view accelerator) const;

 private:
  AppHandle app_;
};

}  // namespace tobri::fw
