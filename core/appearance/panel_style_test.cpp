// The panel style: the strict check with its plug-in colour rule, the lenient
// reading of stored text and the writer.
#include "core/appearance/panel_style.h"

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

namespace tobri::core::appearance {
namespace {

using Edit = std::function<void(PanelStyle&)>;

// Checks the panel style from outside, through its public functions. Most tests describe a style
// as an edit applied to the default, so a case names only what differs and the comparison still
// covers every member. The tables of cases go through validate_panel_style for exact messages and
// limits, and through read_panel_style for repaired values and for texts that must give the
// default. The writer's text is compared literally, and is also used to feed the reader with a
// style that the strict check would refuse.
PanelStyle edited(const Edit& edit) {
  PanelStyle style = default_panel_style();
  edit(style);
  return style;
}

// The number is padded to three digits so that byte order and number order agree: "plugin.099"
// comes before "plugin.100". The colours are in upper case, which makes it visible whether a check
// has lower-cased them.
std::map<std::string, std::string> plugin_colors(int count) {
  std::map<std::string, std::string> out;
  for (int i = 0; i < count; ++i) out[fmt::format("plugin.{:03}", i)] = "#ABCDEF";
  return out;
}

TEST(PanelStyle, WritesCompactTextInMemberOrderWithPluginsInKeyOrder) {
  const auto style = edited([](PanelStyle& s) {
    // Given out of order on purpose. Upper-case letters have smaller byte values, so "Alpha" is
    // written before "alpha", and "zeta" comes last.
    s.colors.plugins = {{"zeta", "#000001"}, {"Alpha", "#000002"}, {"alpha", "#000003"}};
    s.backgroundOpacity = 0.85;
  });
  EXPECT_EQ(panel_style_to_json(style),
            R"({"width":680.0,"height":360.0,"radius":26.0,"background":{"kind":"solid","color":"#000000"},)"
            R"("backgroundOpacity":0.85,"colors":{"text":"#f5f5f7","muted":"#9e9ea3","accent":"#8ab4ff",)"
            R"("perKind":true,"tasks":"#4ade80","notes":"#facc15","timer":"#fb923c","media":"#f472b6",)"
            R"("plugins":{"Alpha":"#000002","alpha":"#000003","zeta":"#000001"}},"tiles":{"kind":"tinted",)"
            R"("color":"#0b0b0d","opacity":1.0,"radius":22.0,"borderWidth":0.0,"borderColor":"#2c2c2e",)"
            R"("padding":15.0,"gap":8.0},"text":{"font":"system","scale":1.0,"uppercaseHeaders":false,)"
            R"("coloredHeaders":true},"albumTint":true})");
  // Whole numbers are written as 680.0 and the like; this line shows that the reader takes the
  // writer's form back without loss.
  EXPECT_EQ(read_panel_style(panel_style_to_json(default_panel_style())), default_panel_style());
}

TEST(ValidatePanelStyle, RefusesTheFirstFailingValueWithItsMessage) {
  const std::string too_many = "at most 100 plugin colors, each keyed by a plugin id";
  struct Case {
    const char* what;
    Edit edit;
    std::string message;  // empty: accepted
  };
  // The limits themselves are accepted and values just past them are not: 560 passes, 559.5 fails.
  // Cases with two bad values pin the order of the checks: width is reported before the text
  // colour, media before a plug-in colour, and 101 plug-in colours before a width of 1. A
  // reordered check table would fail here.
  const Case cases[] = {
      {"default", [](PanelStyle&) {}, ""},
      {"width 560", [](PanelStyle& s) { s.width = 560; }, ""},
      {"width 900", [](PanelStyle& s) { s.width = 900; }, ""},
      {"width 559.5", [](PanelStyle& s) { s.width = 559.5; }, "panel width must be between 560 and 900"},
      {"width 900.1", [](PanelStyle& s) { s.width = 900.1; }, "panel width must be between 560 and 900"},
      {"width before text colour", [](PanelStyle& s) { s.width = 1000, s.colors.text = "white"; },
       "panel width must be between 560 and 900"},
      {"height", [](PanelStyle& s) { s.height = 521; }, "panel height must be between 300 and 520"},
      {"radius", [](PanelStyle& s) { s.radius = 41; }, "panel radius must be between 0 and 40"},
      {"solid background", [](PanelStyle& s) { s.background = Fill::solid("#00000z"); },
       "background must be a color like #1a2b3c"},
      {"gradient end after start", [](PanelStyle& s) { s.background = Fill::gradient("#000000", "#ff", 0); },
       "background end must be a color like #1a2b3c"},
      {"gradient angle", [](PanelStyle& s) { s.background = Fill::gradient("#000000", "#ffffff", -1); },
       "background angle must be between 0 and 360"},
      {"background opacity", [](PanelStyle& s) { s.backgroundOpacity = 0.29; },
       "background opacity must be between 0.3 and 1"},
      {"muted", [](PanelStyle& s) { s.colors.muted = "grey"; }, "muted color must be a color like #1a2b3c"},
      {"accent", [](PanelStyle& s) { s.colors.accent = ""; }, "accent must be a color like #1a2b3c"},
      {"media", [](PanelStyle& s) { s.colors.media = "#f472b"; }, "media color must be a color like #1a2b3c"},
      {"plugin colour after media", [](PanelStyle& s) { s.colors.plugins = {{"acme", "pink"}}; },
       "plugin color must be a color like #1a2b3c"},
      {"media before plugin colour", [](PanelStyle& s) { s.colors.media = "x", s.colors.plugins = {{"a", "y"}}; },
       "media color must be a color like #1a2b3c"},
      {"100 plugin colours", [](PanelStyle& s) { s.colors.plugins = plugin_colors(100); }, ""},
      {"101 plugin colours", [](PanelStyle& s) { s.colors.plugins = plugin_colors(101), s.width = 1; }, too_many},
      {"empty plugin key", [](PanelStyle& s) { s.colors.plugins = {{"", "#000000"}}; }, too_many},
      {"129-byte plugin key", [](PanelStyle& s) { s.colors.plugins = {{std::string(129, 'k'), "#000000"}}; },
       too_many},
      {"128-byte plugin key", [](PanelStyle& s) { s.colors.plugins = {{std::string(128, 'k'), "#000000"}}; }, ""},
      {"tile colour", [](PanelStyle& s) { s.tiles.color = "#0b0b0"; }, "tile color must be a color like #1a2b3c"},
      {"tile opacity", [](PanelStyle& s) { s.tiles.opacity = 1.1; }, "tile opacity must be between 0 and 1"},
      {"tile radius", [](PanelStyle& s) { s.tiles.radius = 33; }, "tile radius must be between 0 and 32"},
      {"tile border", [](PanelStyle& s) { s.tiles.borderWidth = 4; }, "tile border must be between 0 and 3"},
      {"tile border colour", [](PanelStyle& s) { s.tiles.borderColor = "none"; },
       "tile border color must be a color like #1a2b3c"},
      {"tile padding", [](PanelStyle& s) { s.tiles.padding = 3; }, "tile padding must be between 4 and 24"},
      {"tile spacing", [](PanelStyle& s) { s.tiles.gap = 25; }, "tile spacing must be between 0 and 24"},
      {"text size", [](PanelStyle& s) { s.text.scale = 1.3; }, "text size must be between 0.85 and 1.25"},
  };
  for (const Case& c : cases) {
    auto result = validate_panel_style(edited(c.edit));
    if (c.message.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a result that holds a style.
      EXPECT_TRUE(result) << c.what << ": " << result.error().display();
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below call error(), which needs a failed
    // result. It ends the whole test, so later cases don't run after such a failure.
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().kind(), CoreError::Kind::InvalidInput) << c.what;
    EXPECT_EQ(result.error().display(), c.message) << c.what;
  }
}

// Takes one colour from each place that is reached differently: a plain member, a value inside the
// plug-in map and both ends of a gradient. The angle of 10 is in range and must come back
// unchanged.
TEST(ValidatePanelStyle, GivesTheStyleBackWithLowerCaseColours) {
  auto result = validate_panel_style(edited([](PanelStyle& s) {
    s.colors.accent = "#8AB4FF";
    s.colors.plugins = {{"acme", "#ABCDEF"}};
    s.background = Fill::gradient("#AAAAAA", "#BBBBBB", 10);
  }));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->colors.accent, "#8ab4ff");
  EXPECT_EQ(result->colors.plugins.at("acme"), "#abcdef");
  EXPECT_EQ(result->background, Fill::gradient("#aaaaaa", "#bbbbbb", 10));
}

TEST(ReadPanelStyle, RepairsWhatItCanReadAndFallsBackToTheDefaultOtherwise) {
  struct Case {
    const char* text;
    Edit expected;  // applied to the default style
  };
  // Numbers go to the nearest limit: a width of 2000 becomes 900 and one of 100 becomes 560, an
  // angle of 400 becomes 360. Malformed colours take the fallback of their check, which may differ
  // from the default: the tile colour becomes "#000000" and not "#0b0b0d". Unknown members at any
  // of the levels tried are ignored. The last case is an array read by position, with the members
  // after height left at their defaults.
  const Case cases[] = {
      {R"({"width":2000})", [](PanelStyle& s) { s.width = 900; }},
      {R"({"width":100})", [](PanelStyle& s) { s.width = 560; }},
      {R"({"colors":{}})", [](PanelStyle&) {}},
      {R"({"colors":{"muted":"#ABCDEF"}})", [](PanelStyle& s) { s.colors.muted = "#abcdef"; }},
      {R"({"colors":{"muted":"red","accent":"#12"}})",
       [](PanelStyle& s) { s.colors.muted = "#f5f5f7", s.colors.accent = "#f5f5f7"; }},
      {R"({"tiles":{"color":"#12345"}})", [](PanelStyle& s) { s.tiles.color = "#000000"; }},
      {R"({"text":{"scale":0.5}})", [](PanelStyle& s) { s.text.scale = 0.85; }},
      {R"({"backgroundOpacity":0})", [](PanelStyle& s) { s.backgroundOpacity = 0.3; }},
      {R"({"background":{"kind":"gradient","from":"#000000","to":"#111111","angle":400}})",
       [](PanelStyle& s) { s.background = Fill::gradient("#000000", "#111111", 360); }},
      {R"({"background":{"kind":"gradient","from":"#000000","to":"#111111","angle":-10}})",
       [](PanelStyle& s) { s.background = Fill::gradient("#000000", "#111111", 0); }},
      {R"({"colors":{"plugins":{"b":"pink","a":"#ABCDEF"}}})",
       [](PanelStyle& s) { s.colors.plugins = {{"a", "#abcdef"}, {"b", "#8ab4ff"}}; }},
      {R"({"bloom":1,"colors":{"glow":"#fff"},"tiles":{"shine":2},"text":{"weight":700}})", [](PanelStyle&) {}},
      {R"({"tiles":{"kind":"outline"},"text":{"font":"mono"},"albumTint":false})",
       [](PanelStyle& s) { s.tiles.kind = TileKind::Outline, s.text.font = TextFont::Mono, s.albumTint = false; }},
      {R"([700,400])", [](PanelStyle& s) { s.width = 700, s.height = 400; }},
  };
  for (const Case& c : cases) EXPECT_EQ(read_panel_style(c.text), edited(c.expected)) << c.text;
}

TEST(ReadPanelStyle, TextThatCannotBeReadWholeGivesTheWholeDefault) {
  // Most texts carry a readable width of 700, so a reader that kept the part before the error
  // would give 700 where the default has 680. The errors are trailing text, wrong types, unlisted
  // names (letter case counts, so "Solid" is refused), a member given twice, a fill without its
  // kind, and null for a bool.
  const char* texts[] = {
      "",
      "null",
      "7",
      R"({"width":700} [])",
      R"({"width":700,"height":"400"})",
      R"({"width":700,"tiles":{"kind":"glass"}})",
      R"({"width":700,"tiles":{"kind":"Solid"}})",
      R"({"width":700,"text":{"font":3}})",
      R"({"width":700,"text":{},"text":{}})",
      R"({"width":700,"colors":{"perKind":1}})",
      R"({"width":700,"colors":{"plugins":{"a":1}}})",
      R"({"width":700,"background":{"color":"#ffffff"}})",
      R"({"width":700,"albumTint":null})",
  };
  // EXPECT lets the loop go on after a mismatch, and the text is printed to tell the cases apart.
  for (const char* text : texts) EXPECT_EQ(read_panel_style(text), default_panel_style()) << text;
}

TEST(ReadPanelStyle, KeepsTheHundredSmallestValidPluginKeys) {
  // With the three keys added below the map has 104: the empty key and the 129-byte one are
  // invalid, the 128-byte one is just within the limit.
  auto many = plugin_colors(101);
  many[""] = "#000000";
  many[std::string(129, 'z')] = "#000000";
  many[std::string(128, 'y')] = "#000000";
  // The writer doesn't check the map, so all 104 entries reach the reader. It drops the two
  // invalid keys, leaving 102, and then the two largest, first the key of 128 times 'y' and then
  // "plugin.100".
  auto read = read_panel_style(panel_style_to_json(edited([&](PanelStyle& s) { s.colors.plugins = many; })));
  // Must hold before the lines below, which read the first and last entries of the map.
  ASSERT_EQ(read.colors.plugins.size(), 100u);
  EXPECT_EQ(read.colors.plugins.begin()->first, "plugin.000");
  EXPECT_EQ(read.colors.plugins.rbegin()->first, "plugin.099");
  EXPECT_EQ(read.colors.plugins.begin()->second, "#abcdef");
  // Repaired text has to satisfy the strict check too, otherwise a stored style could be shown and
  // yet be refused when set again.
  EXPECT_TRUE(validate_panel_style(read));
}

}  // namespace
}  // namespace tobri::core::appearance
