// PanelStyle, the look of the expanded panel: size and corner radius,
// background fill and opacity, the text, accent and per-kind colours with one
// colour per plug-in, the widget tiles, the text face and size, and whether
// album art tints the panel. Like the pill style it is checked strictly when
// a page sets it (validate_panel_style) and repaired when read back from
// storage (read_panel_style), walking one check table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/appearance/fill.h"
#include "core/appearance/style_check.h"
#include "core/base/error.h"
#include "core/json/json.h"

namespace tobri::core::appearance {

enum class TileKind : uint8_t { Tinted, Solid, Outline, None };               // "tinted", ...
enum class TextFont : uint8_t { System, Display, Condensed, Serif, Mono };    // "system", ...

// At most this many plug-in colours, each keyed by 1 to kMaxPluginKeyBytes bytes.
inline constexpr std::size_t kMaxPluginColors = 100;
inline constexpr std::size_t kMaxPluginKeyBytes = 128;

struct PanelColors {
  std::string text = "#f5f5f7";
  std::string muted = "#9e9ea3";
  std::string accent = "#8ab4ff";
  bool perKind = true;  // whether the per-kind colours below are used
  std::string tasks = "#4ade80";
  std::string notes = "#facc15";
  std::string timer = "#fb923c";
  std::string media = "#f472b6";
  // Plug-in id to colour, in byte order of the ids.
  std::map<std::string, std::string> plugins;
  friend bool operator==(const PanelColors&, const PanelColors&) = default;
};

struct TileStyle {
  TileKind kind = TileKind::Tinted;
  std::string color = "#0b0b0d";
  double opacity = 1;
  double radius = 22;
  double borderWidth = 0;
  std::string borderColor = "#2c2c2e";
  double padding = 15;
  double gap = 8;
  friend bool operator==(const TileStyle&, const TileStyle&) = default;
};

struct TextStyle {
  TextFont font = TextFont::System;
  double scale = 1;
  bool uppercaseHeaders = false;
  bool coloredHeaders = true;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A plain owned value (the plug-in colour map is copied with it). The member
// initialisers are the defaults, for a missing member at every level.
struct PanelStyle {
  double width = 680;
  double height = 360;
  double radius = 26;
  Fill background;  // solid "#000000"
  double backgroundOpacity = 1;
  PanelColors colors;
  TileStyle tiles;
  TextStyle text;
  bool albumTint = true;
  friend bool operator==(const PanelStyle&, const PanelStyle&) = default;
};

PanelStyle default_panel_style();
PanelColors default_panel_colors();

// The panel's check table over `style`, in its fixed order; the plug-in
// colours come after the media colour, in key order.
CheckTable panel_checks(PanelStyle& style);

// First the plug-in colour map (more than 100 entries, or a key of 0 or more
// than 128 bytes: "at most 100 plugin colors, each keyed by a plugin id", no
// other check runs), then the table: the style with its colours lower-cased,
// or InvalidInput with the first failing entry's message.
Result<PanelStyle> validate_panel_style(PanelStyle style);

// Stored text to a style, never failing: unreadable text gives the default
// style; plug-in colours with a bad key go, only the 100 smallest keys stay,
// every value is brought into range and malformed colours are replaced.
PanelStyle read_panel_style(std::string_view text);

// The compact JSON text, what `appearance.panel` holds.
std::string panel_style_to_json(const PanelStyle& style);
// Writes the style as the member "panel" of an object being written.
void write_panel_style_json(nlohmann::ordered_json& object, const PanelStyle& style);

// How the tile kind and the font are read: stored text refuses a name that
// is not listed (the text is then unreadable); a page's document takes it as
// the first name ("tinted", "system") instead.
enum class NameRule : uint8_t { Strict, Lenient };

// Reads the JSON form by type only: absent members take their defaults,
// unknown ones are skipped, nothing is brought into range.
json::Result<PanelStyle> read_panel_style_value(const json::Value& v, NameRule names);

std::string_view tile_kind_name(TileKind kind);
std::string_view text_font_name(TextFont font);

}  // namespace tobri::core::appearance
