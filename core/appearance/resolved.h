// The resolved appearance: what the pages draw the pill and the panel from on
// the display that window `main` is on. It joins the global pill style, that
// display's own pill style if it has one, the panel style and the galdrum
// mode, and adds the sizes the pages and the window placement need. Pure
// values and functions; the live state that holds them is the desktop's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/appearance/galdrum_mode.h"
#include "core/appearance/panel_style.h"
#include "core/appearance/pill_style.h"

namespace tobri::core::appearance {

// The user's choices, as loaded at start and changed by the commands.
struct AppearanceChoices {
  PillStyle global_pill;  // in force on every display without its own
  std::unordered_map<std::string, PillStyle> display_pills;  // by exact display id
  PanelStyle panel;
  GaldrumMode galdrum = GaldrumMode::Always;
  friend bool operator==(const AppearanceChoices&, const AppearanceChoices&) = default;
};

// The display window `main` is on. The id is the shell's text for a monitor,
// compared byte for byte and never parsed.
struct DisplayEntry {
  std::string id;
  std::string label;
  friend bool operator==(const DisplayEntry&, const DisplayEntry&) = default;
};

// Logical pixels; the window is the panel plus 48 across and 24 down, so a
// display's own pill style never changes it.
struct AppearanceLayout {
  double pillWidth = 0;
  double pillHeight = 0;
  double pillOffsetY = 0;
  double panelWidth = 0;
  double panelHeight = 0;
  double windowWidth = 0;
  double windowHeight = 0;
  friend bool operator==(const AppearanceLayout&, const AppearanceLayout&) = default;
};

struct ResolvedAppearance {
  AppearanceLayout layout;
  PillStyle style;                     // the pill style in force (a copy)
  std::optional<DisplayEntry> display;  // none until the shell reports one
  bool overridden = false;             // style is the display's own
  PanelStyle panel;
  GaldrumMode galdrum = GaldrumMode::Always;
  friend bool operator==(const ResolvedAppearance&, const ResolvedAppearance&) = default;
};

inline constexpr double kWindowExtraWidth = 48.0;
inline constexpr double kWindowExtraHeight = 24.0;

ResolvedAppearance resolve_appearance(const AppearanceChoices& choices, const std::optional<DisplayEntry>& display);

// Every member equal: numbers by value (a NaN equals nothing), texts byte by
// byte, fills by kind then members, the plug-in colour maps entry by entry.
bool appearance_eq(const ResolvedAppearance& a, const ResolvedAppearance& b);

// "Display {n}" for the value of the id's trailing ASCII digits (leading zeros
// dropped) when they fit in 64 bits; else "Display {fallback}" when given;
// else "This display".
std::string display_label(std::string_view id, std::optional<uint64_t> fallback = std::nullopt);
DisplayEntry make_display_entry(std::string id);

// {"layout":{...},"style":{...},"display":{"id","label"} or null,"overridden",
//  "panel":{...},"galdrum":"theme"|"always"|"never"}, members in this order.
nlohmann::ordered_json write_appearance_json(const ResolvedAppearance& resolved);

}  // namespace tobri::core::appearance
