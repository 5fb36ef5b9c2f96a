// The panel style's defaults, check table, reader and writer.
#include "core/appearance/panel_style.h"

#include <functional>
#include <iterator>

#include <fmt/format.h>

#include "core/appearance/record_form.h"

namespace tobri::core::appearance {
namespace {

using detail::StyleRecord;

// Turns JSON into a PanelStyle and back, and holds the limits its values must keep. Reading goes
// through a record of named members that looks at types only; panel_checks then lists the ranges
// and colours as entries pointing into one style. validate_panel_style runs that table to refuse a
// bad value, read_panel_style runs the same table to repair it, so a limit changed there changes
// both. The plug-in map has rules of its own, applied before the table is built. Writing goes
// through panel_object, which does no checking.
const json::Enumeration<TileKind>& tile_kinds() {
  static const auto names = json::enumeration<TileKind>({{"tinted", TileKind::Tinted},
                                                         {"solid", TileKind::Solid},
                                                         {"outline", TileKind::Outline},
                                                         {"none", TileKind::None}});
  return names;
}

// As with the tile kinds, one list serves both the reader and text_font_name, so a written name
// can be read back. The list is a static, which lets the readers made by name_reader hold a
// reference to it for the rest of the program.
const json::Enumeration<TextFont>& text_fonts() {
  static const auto names = json::enumeration<TextFont>({{"system", TextFont::System},
                                                         {"display", TextFont::Display},
                                                         {"condensed", TextFont::Condensed},
                                                         {"serif", TextFont::Serif},
                                                         {"mono", TextFont::Mono}});
  return names;
}

// A name read by `names`, or, leniently, the first name for anything else.
template <class E>
std::function<json::Result<E>(const json::Value&)> name_reader(const json::Enumeration<E>& names, NameRule rule) {
  if (rule == NameRule::Strict) return [&names](const json::Value& v) { return names(v); };
  // The lenient reader turns a failed read into a value, so the record around it carries on:
  // "glass" as a tile kind, or the number 3 as a font, gives E{}. That is the enumerator with
  // value 0, so Tinted and System must stay first in their enums for this to be the first name.
  return [&names](const json::Value& v) -> json::Result<E> {
    auto read = names(v);
    return read ? std::move(read).value() : E{};
  };
}

// Builds the reader from the inside out, the three nested records first. The order of the members
// matters as well as their names, because a style may also be read from an array by position:
// [700,400] sets width and height. A member put in the middle would shift the meaning of the later
// positions. The rule affects only the tile kind and the font.
StyleRecord<PanelStyle> make_panel_record(NameRule rule) {
  const auto colors = StyleRecord<PanelColors>("PanelColors")
                          .member("text", &PanelColors::text)
                          .member("muted", &PanelColors::muted)
                          .member("accent", &PanelColors::accent)
                          .member("perKind", &PanelColors::perKind)
                          .member("tasks", &PanelColors::tasks)
                          .member("notes", &PanelColors::notes)
                          .member("timer", &PanelColors::timer)
                          .member("media", &PanelColors::media)
                          .member("plugins", &PanelColors::plugins);
  const auto tiles = StyleRecord<TileStyle>("TileStyle")
                         .member("kind", &TileStyle::kind, name_reader(tile_kinds(), rule))
                         .member("color", &TileStyle::color)
                         .member("opacity", &TileStyle::opacity)
                         .member("radius", &TileStyle::radius)
                         .member("borderWidth", &TileStyle::borderWidth)
                         .member("borderColor", &TileStyle::borderColor)
                         .member("padding", &TileStyle::padding)
                         .member("gap", &TileStyle::gap);
  const auto text = StyleRecord<TextStyle>("TextStyle")
                        .member("font", &TextStyle::font, name_reader(text_fonts(), rule))
                        .member("scale", &TextStyle::scale)
                        .member("uppercaseHeaders", &TextStyle::uppercaseHeaders)
                        .member("coloredHeaders", &TextStyle::coloredHeaders);
  return StyleRecord<PanelStyle>("PanelStyle")
      .member("width", &PanelStyle::width)
      .member("height", &PanelStyle::height)
      .member("radius", &PanelStyle::radius)
      .member("background", &PanelStyle::background, read_fill)
      .member("backgroundOpacity", &PanelStyle::backgroundOpacity)
      .member("colors", &PanelStyle::colors, colors)
      .member("tiles", &PanelStyle::tiles, tiles)
      .member("text", &PanelStyle::text, text)
      .member("albumTint", &PanelStyle::albumTint);
}

// Both records are built on the first call, whichever rule is asked for, and are then shared by
// later calls.
const StyleRecord<PanelStyle>& panel_record(NameRule rule) {
  static const auto strict = make_panel_record(NameRule::Strict);
  static const auto lenient = make_panel_record(NameRule::Lenient);
  return rule == NameRule::Strict ? strict : lenient;
}

bool is_plugin_key(const std::string& key) { return !key.empty() && key.size() <= kMaxPluginKeyBytes; }

constexpr std::string_view kBlack = "#000000";
// Stands in for a malformed text, muted, accent or per-kind colour alike, not the default of that
// member: a muted colour of "red" is repaired to "#f5f5f7", while a missing one becomes "#9e9ea3".
constexpr std::string_view kTextFallback = "#f5f5f7";
constexpr std::string_view kPluginFallback = "#8ab4ff";

// Keeps the members in the order make_panel_record lists them. The ordered object writes members
// as they were inserted, so moving an assignment changes the stored text.
nlohmann::ordered_json panel_object(const PanelStyle& s) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["width"] = s.width;
  out["height"] = s.height;
  out["radius"] = s.radius;
  write_fill_json(out, "background", s.background);
  out["backgroundOpacity"] = s.backgroundOpacity;
  nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
  // The map is walked in byte order of the ids, so the same colours give the same text however
  // they were added.
  for (const auto& [id, color] : s.colors.plugins) plugins[id] = color;
  // A braced list whose items are all pairs starting with a string becomes a JSON object; one item
  // of another shape would turn the whole list into an array.
  out["colors"] = {{"text", s.colors.text},   {"muted", s.colors.muted}, {"accent", s.colors.accent},
                   {"perKind", s.colors.perKind}, {"tasks", s.colors.tasks}, {"notes", s.colors.notes},
                   {"timer", s.colors.timer}, {"media", s.colors.media}, {"plugins", std::move(plugins)}};
  out["tiles"] = {{"kind", std::string(tile_kind_name(s.tiles.kind))},
                  {"color", s.tiles.color},
                  {"opacity", s.tiles.opacity},
                  {"radius", s.tiles.radius},
                  {"borderWidth", s.tiles.borderWidth},
                  {"borderColor", s.tiles.borderColor},
                  {"padding", s.tiles.padding},
                  {"gap", s.tiles.gap}};
  out["text"] = {{"font", std::string(text_font_name(s.text.font))},
                 {"scale", s.text.scale},
                 {"uppercaseHeaders", s.text.uppercaseHeaders},
                 {"coloredHeaders", s.text.coloredHeaders}};
  out["albumTint"] = s.albumTint;
  return out;
}

}  // namespace

PanelStyle default_panel_style() { return PanelStyle{}; }
PanelColors default_panel_colors() { return PanelColors{}; }

// The entries hold pointers into `s`, so the table must not outlive the style, and no plug-in
// colour may be erased while the table is in use. The order decides which message a style with
// several bad values gets.
CheckTable panel_checks(PanelStyle& s) {
  CheckTable table;
  // An upper bound, to avoid regrowth: a gradient background gives 22 entries besides the plug-in
  // colours, a solid one 20.
  table.reserve(24 + s.colors.plugins.size());
  table.push_back(RangeCheck{"panel width", 560, 900, &s.width});
  table.push_back(RangeCheck{"panel height", 300, 520, &s.height});
  table.push_back(RangeCheck{"panel radius", 0, 40, &s.radius});
  add_fill_checks(table, s.background, {"background", "background start", "background end", "background angle"});
  table.push_back(RangeCheck{"background opacity", 0.3, 1, &s.backgroundOpacity});
  table.push_back(ColorCheck{"text color", &s.colors.text, kTextFallback});
  table.push_back(ColorCheck{"muted color", &s.colors.muted, kTextFallback});
  table.push_back(ColorCheck{"accent", &s.colors.accent, kTextFallback});
  table.push_back(ColorCheck{"tasks color", &s.colors.tasks, kTextFallback});
  table.push_back(ColorCheck{"notes color", &s.colors.notes, kTextFallback});
  table.push_back(ColorCheck{"timer color", &s.colors.timer, kTextFallback});
  table.push_back(ColorCheck{"media color", &s.colors.media, kTextFallback});
  // The loop takes the colour by reference, since the entry needs the address of the string in the
  // map and not that of a copy.
  for (auto& [id, color] : s.colors.plugins) table.push_back(ColorCheck{"plugin color", &color, kPluginFallback});
  table.push_back(ColorCheck{"tile color", &s.tiles.color, kBlack});
  table.push_back(RangeCheck{"tile opacity", 0, 1, &s.tiles.opacity});
  table.push_back(RangeCheck{"tile radius", 0, 32, &s.tiles.radius});
  table.push_back(RangeCheck{"tile border", 0, 3, &s.tiles.borderWidth});
  table.push_back(ColorCheck{"tile border color", &s.tiles.borderColor, kBlack});
  table.push_back(RangeCheck{"tile padding", 4, 24, &s.tiles.padding});
  table.push_back(RangeCheck{"tile spacing", 0, 24, &s.tiles.gap});
  table.push_back(RangeCheck{"text size", 0.85, 1.25, &s.text.scale});
  return table;
}

// Works on its own copy of the style. The table points into that copy, so the lower-casing done
// during the check is in the style returned, and the caller's style stays as it was.
Result<PanelStyle> validate_panel_style(PanelStyle style) {
  const auto& plugins = style.colors.plugins;
  bool keys_ok = plugins.size() <= kMaxPluginColors;
  // Once keys_ok is false the remaining keys are no longer looked at; a bad count and a bad key
  // share one message.
  for (const auto& [id, color] : plugins) keys_ok = keys_ok && is_plugin_key(id);
  if (!keys_ok) {
    return fail(CoreError::invalid_input(
        fmt::format("at most {} plugin colors, each keyed by a plugin id", kMaxPluginColors)));
  }
  if (auto failure = check_table(panel_checks(style))) return fail(CoreError::invalid_input(std::move(*failure)));
  return style;
}

PanelStyle read_panel_style(std::string_view text) {
  auto read = json::read(text, [](const json::Value& v) { return read_panel_style_value(v, NameRule::Strict); });
  PanelStyle style = read ? std::move(read).value() : default_panel_style();
  auto& plugins = style.colors.plugins;
  // Bad keys go first so that they don't take up places among the 100: with 102 good keys and 2
  // bad ones, the 2 go here and then the 2 largest good keys. Both steps must come before
  // panel_checks, whose entries point at the colours left in the map.
  std::erase_if(plugins, [](const auto& entry) { return !is_plugin_key(entry.first); });
  while (plugins.size() > kMaxPluginColors) plugins.erase(std::prev(plugins.end()));
  // Runs on the default style as well when the text could not be read.
  clamp_table(panel_checks(style));
  return style;
}

json::Result<PanelStyle> read_panel_style_value(const json::Value& v, NameRule names) {
  return panel_record(names)(v);
}

std::string_view tile_kind_name(TileKind kind) { return tile_kinds().name(kind); }
std::string_view text_font_name(TextFont font) { return text_fonts().name(font); }

// Sets the member by key, so a "panel" already in the object is replaced.
void write_panel_style_json(nlohmann::ordered_json& object, const PanelStyle& style) {
  object["panel"] = panel_object(style);
}

std::string panel_style_to_json(const PanelStyle& style) { return json::write(panel_object(style)); }

}  // namespace tobri::core::appearance
