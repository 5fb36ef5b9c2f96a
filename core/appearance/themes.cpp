// The nine built-in themes, the saved-theme text and the listed theme's JSON.
#include "core/appearance/themes.h"

#include <array>
#include <optional>

#include "core/appearance/record_form.h"

namespace tobri::core::appearance {
namespace {

// Builds the built-in presets in code and turns themes into JSON and back. Each preset function
// starts from the default pill and panel, changes some members and ends here, where the preset is
// marked as built in; a change to a default therefore reaches the presets that do not override it.
// Saved text is first split into its pill and panel values, and each is written out as text again
// for its own reader. The list of built-in ids is kept apart from the preset functions and must
// change with them.
ThemePreset builtin(std::string id, std::string name, PillStyle pill, PanelStyle panel) {
  return ThemePreset{std::move(id), std::move(name), Theme{std::move(pill), std::move(panel)}, true};
}

// Both styles are the untouched defaults, so this preset changes whenever they do.
ThemePreset vibrant() { return builtin("builtin:vibrant", "Vibrant", default_pill_style(), default_panel_style()); }

ThemePreset island() {
  PillStyle pill = default_pill_style();
  pill.width = 190;
  pill.height = 34;
  pill.offsetY = 8;
  // Top and bottom radius together make 34, the full height, so the ends are half circles. A new
  // height needs new radii.
  pill.radiusTop = 17;
  pill.radiusBottom = 17;
  pill.shoulders = 0;
  pill.shadow = {16, 0.45};
  pill.cutout.shape = CutoutShape::Circle;
  pill.cutout.position = 0.85;
  PanelStyle panel = default_panel_style();
  panel.radius = 32;
  // Sets one member only, so the other default colours stay, which themed_panel_colors would not
  // allow.
  panel.colors.accent = "#ff9f0a";
  panel.tiles.kind = TileKind::None;
  panel.tiles.padding = 6;
  panel.tiles.gap = 18;
  panel.text.uppercaseHeaders = true;
  panel.text.coloredHeaders = false;
  panel.albumTint = false;
  return builtin("builtin:island", "Island", std::move(pill), std::move(panel));
}

ThemePreset fluent() {
  PillStyle pill = default_pill_style();
  pill.radiusBottom = 10;
  pill.fill = Fill::gradient("#202227", "#17181c", 180);
  pill.border = {1, "#34363c"};
  PanelStyle panel = default_panel_style();
  panel.radius = 12;
  // Repeats the pill's stops and angle; edit both to keep the two surfaces alike.
  panel.background = Fill::gradient("#202227", "#17181c", 180);
  // Replaces the whole colour record, so a change to a single colour has to come after this line
  // or it is lost.
  panel.colors = themed_panel_colors("#f5f5f7", "#a1a1a6", "#60cdff");
  panel.tiles.kind = TileKind::Solid;
  panel.tiles.color = "#ffffff";
  panel.tiles.opacity = 0.05;
  panel.tiles.radius = 10;
  panel.tiles.borderWidth = 1;
  panel.tiles.borderColor = "#34363c";
  panel.tiles.padding = 13;
  panel.text.font = TextFont::Display;
  panel.text.coloredHeaders = false;
  panel.albumTint = false;
  return builtin("builtin:fluent", "Fluent", std::move(pill), std::move(panel));
}

ThemePreset hardware() {
  PillStyle pill = default_pill_style();
  pill.width = 230;
  pill.height = 30;
  pill.radiusBottom = 10;
  pill.shoulders = 8;
  pill.cutout.shape = CutoutShape::Circle;
  pill.cutout.size = 9;
  PanelStyle panel = default_panel_style();
  // The accent equals the text colour, so accented parts do not stand out by hue.
  panel.colors = themed_panel_colors("#f5f5f7", "#8e8e93", "#f5f5f7");
  panel.tiles.kind = TileKind::Solid;
  panel.tiles.color = "#ffffff";
  panel.tiles.opacity = 0.06;
  panel.tiles.radius = 16;
  panel.text.coloredHeaders = false;
  panel.albumTint = false;
  return builtin("builtin:hardware", "Hardware", std::move(pill), std::move(panel));
}

ThemePreset paper() {
  PillStyle pill = default_pill_style();
  pill.fill = Fill::solid("#f4f1ea");
  pill.border = {1, "#e2ddd2"};
  pill.cutout.shape = CutoutShape::Pill;
  pill.cutout.size = 8;
  pill.cutout.color = "#1c1c1e";
  pill.cutout.lens = false;
  PanelStyle panel = default_panel_style();
  panel.background = Fill::solid("#f4f1ea");
  // The colours are set one by one because themed_panel_colors would switch perKind off. Here
  // perKind keeps its default, and tasks, notes, timer and media get their own colours for the
  // light background.
  panel.colors.text = "#1c1c1e";
  panel.colors.muted = "#66625b";
  panel.colors.accent = "#c2410c";
  panel.colors.tasks = "#15803d";
  panel.colors.notes = "#a16207";
  panel.colors.timer = "#c2410c";
  panel.colors.media = "#be185d";
  panel.tiles.kind = TileKind::Solid;
  panel.tiles.color = "#ffffff";
  panel.tiles.opacity = 0.8;
  panel.tiles.radius = 14;
  panel.tiles.borderWidth = 1;
  panel.tiles.borderColor = "#e2ddd2";
  panel.text.font = TextFont::Serif;
  panel.albumTint = false;
  return builtin("builtin:paper", "Paper", std::move(pill), std::move(panel));
}

ThemePreset midnight() {
  PillStyle pill = default_pill_style();
  pill.fill = Fill::gradient("#0f172a", "#1e1b4b", 90);
  pill.border = {1, "#3b3f75"};
  PanelStyle panel = default_panel_style();
  // Same stops as the pill but at 160 instead of 90, so the two gradients run in different
  // directions.
  panel.background = Fill::gradient("#0f172a", "#1e1b4b", 160);
  panel.colors = themed_panel_colors("#e0e7ff", "#94a3b8", "#a78bfa");
  panel.tiles.kind = TileKind::Outline;
  panel.tiles.radius = 18;
  panel.tiles.borderWidth = 1;
  panel.tiles.borderColor = "#3b3f75";
  return builtin("builtin:midnight", "Midnight", std::move(pill), std::move(panel));
}

ThemePreset sunset() {
  PillStyle pill = default_pill_style();
  pill.fill = Fill::gradient("#ff6a3d", "#9b2fae", 90);
  PanelStyle panel = default_panel_style();
  panel.background = Fill::gradient("#2a0f1f", "#160a24", 160);
  panel.colors = themed_panel_colors("#fff1ea", "#d6a8b8", "#ff6a3d");
  // The tile kind is not set here, so this colour applies to the default kind.
  panel.tiles.color = "#1a0b1c";
  return builtin("builtin:sunset", "Sunset", std::move(pill), std::move(panel));
}

ThemePreset glass() {
  PillStyle pill = default_pill_style();
  pill.offsetY = 6;
  // The height stays at its default of 32, so radii of 16 and 16 round the ends fully. A change to
  // that default would call for new radii here.
  pill.radiusTop = 16;
  pill.radiusBottom = 16;
  pill.shoulders = 0;
  pill.fill = Fill::solid("#1c1c1e");
  pill.opacity = 0.72;
  pill.border = {1, "#5a5a5e"};
  pill.shadow = {20, 0.35};
  PanelStyle panel = default_panel_style();
  panel.radius = 22;
  panel.background = Fill::solid("#1c1c1e");
  // Separate from the pill's opacity of 0.72; neither value affects the other.
  panel.backgroundOpacity = 0.82;
  panel.colors = themed_panel_colors("#f5f5f7", "#a1a1a6", "#64d2ff");
  panel.tiles.kind = TileKind::Solid;
  panel.tiles.color = "#ffffff";
  panel.tiles.opacity = 0.07;
  panel.tiles.radius = 18;
  panel.tiles.borderWidth = 1;
  panel.tiles.borderColor = "#5a5a5e";
  panel.albumTint = false;
  return builtin("builtin:glass", "Glass", std::move(pill), std::move(panel));
}

ThemePreset terminal() {
  PillStyle pill = default_pill_style();
  pill.width = 160;
  pill.height = 24;
  pill.radiusBottom = 4;
  pill.shoulders = 4;
  pill.fill = Fill::solid("#0a0f0a");
  pill.border = {1, "#1f3d22"};
  PanelStyle panel = default_panel_style();
  panel.radius = 6;
  panel.background = Fill::solid("#0a0f0a");
  // Must stay the only colour assignment or come first, as it overwrites the record.
  panel.colors = themed_panel_colors("#c8facc", "#66996a", "#4ade80");
  panel.tiles.kind = TileKind::Outline;
  panel.tiles.radius = 2;
  panel.tiles.borderWidth = 1;
  panel.tiles.borderColor = "#1f3d22";
  panel.tiles.padding = 10;
  panel.tiles.gap = 6;
  panel.text.font = TextFont::Mono;
  panel.text.scale = 0.95;
  panel.text.uppercaseHeaders = true;
  panel.albumTint = false;
  return builtin("builtin:terminal", "Terminal", std::move(pill), std::move(panel));
}

// Must hold the same ids as the preset functions. The size is written out: a surplus entry would
// not compile, but a missing one would leave an empty view at the end, and an empty id would then
// count as built in.
constexpr std::array<std::string_view, 9> kBuiltinIds = {
    "builtin:vibrant",  "builtin:island", "builtin:fluent", "builtin:hardware", "builtin:paper",
    "builtin:midnight", "builtin:sunset", "builtin:glass",  "builtin:terminal"};

// A saved theme's text as stored: each member any JSON value, null as absent.
struct Raw {
  std::optional<json::Value> pill;
  std::optional<json::Value> panel;
};

const detail::StyleRecord<Raw>& raw_record() {
  // Built on the first call and kept for the life of the program, so returning a reference is
  // sound.
  static const auto record = detail::StyleRecord<Raw>("Raw").member("pill", &Raw::pill).member("panel", &Raw::panel);
  return record;
}

// A member's value written back as compact text, for the stored-text readers.
std::string text_of(const std::optional<json::Value>& member) {
  return member ? json::write(json::to_nlohmann(*member)) : std::string();
}

}  // namespace

std::vector<ThemePreset> builtin_themes() {
  // Every call builds new presets, so a caller may change its copy freely. Callers get them in
  // this order, which is also that of kBuiltinIds.
  return {vibrant(), island(), fluent(), hardware(), paper(), midnight(), sunset(), glass(), terminal()};
}

// Compares whole ids and not the prefix, so an id such as "builtin:other" is not built in. No
// preset is constructed for the answer.
bool is_builtin_theme_id(std::string_view id) {
  for (std::string_view builtin_id : kBuiltinIds) {
    if (id == builtin_id) return true;
  }
  return false;
}

PanelColors themed_panel_colors(std::string text, std::string muted, std::string accent) {
  // Starts from the defaults, so colours that are not passed in, such as those for tasks and
  // notes, keep their values in the record.
  PanelColors colors = default_panel_colors();
  colors.text = std::move(text);
  colors.muted = std::move(muted);
  colors.accent = std::move(accent);
  // With perKind off and the plugin colours cleared, no separate colours by kind or plugin are
  // carried over from the defaults.
  colors.perKind = false;
  colors.plugins.clear();
  return colors;
}

std::string theme_to_json(const Theme& theme) {
  // An ordered_json keeps keys in the order they are added, so the pill comes before the panel in
  // the text.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  write_pill_style_json(out, "pill", theme.pill);
  write_panel_style_json(out, theme.panel);
  return json::write(out);
}

// The theme goes in as a nested object and not as the text that theme_to_json returns, so the
// receiver parses once.
nlohmann::ordered_json write_theme_preset_json(const ThemePreset& preset) {
  nlohmann::ordered_json theme = nlohmann::ordered_json::object();
  write_pill_style_json(theme, "pill", preset.theme.pill);
  write_panel_style_json(theme, preset.theme.panel);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = preset.id;
  out["name"] = preset.name;
  out["theme"] = std::move(theme);
  out["builtin"] = preset.builtin;
  return out;
}

Theme read_saved_theme(std::string_view text) {
  auto raw = json::read(text, raw_record());
  // Text that cannot be read as a record, such as "garbage", gives the default theme and no error.
  if (!raw) return Theme{};
  // Each half is read from its own text, so a damaged pill does not cost the user the saved panel,
  // nor the other way round.
  return Theme{read_pill_style(text_of(raw->pill)), read_panel_style(text_of(raw->panel))};
}

}  // namespace tobri::core::appearance
