// Themes: a pill style paired with a panel style. The app ships nine built-in
// themes, built afresh from the two default styles on every call; the user's
// saved themes live in `theme_presets` as the compact text
// {"pill":{...},"panel":{...}}. Listing puts the nine first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/appearance/panel_style.h"
#include "core/appearance/pill_style.h"

namespace tobri::core::appearance {

struct Theme {
  PillStyle pill;
  PanelStyle panel;
  friend bool operator==(const Theme&, const Theme&) = default;
};

// One theme as listed: a built-in one ("builtin:" and its lower-case name) or
// a saved one (its ULID).
struct ThemePreset {
  std::string id;
  std::string name;
  Theme theme;
  bool builtin = false;
  friend bool operator==(const ThemePreset&, const ThemePreset&) = default;
};

// The nine, in their fixed order: Vibrant, Island, Fluent, Hardware, Paper,
// Midnight, Sunset, Glass, Terminal. Nothing is cached: the caller owns the list.
std::vector<ThemePreset> builtin_themes();

// Whether `id` is, byte for byte, the id of a built-in theme.
bool is_builtin_theme_id(std::string_view id);

// The given text, muted and accent colours; perKind off, the per-kind colours
// at their defaults and no plug-in colours.
PanelColors themed_panel_colors(std::string text, std::string muted, std::string accent);

// The text a saved theme is stored as: "pill" then "panel", compact.
std::string theme_to_json(const Theme& theme);

// A listed theme as the pages receive it: {"id","name","theme":{"pill","panel"},"builtin"}.
nlohmann::ordered_json write_theme_preset_json(const ThemePreset& preset);

// A saved theme's stored text, never failing. The text must be an object with
// the members "pill" and "panel" (any values; others skipped) or an array
// [pill, panel]; otherwise, or when a member is given twice, both styles are
// the defaults. A member that is absent or null gives its default style; any
// other value is read leniently as that style's stored text.
Theme read_saved_theme(std::string_view text);

}  // namespace tobri::core::appearance
