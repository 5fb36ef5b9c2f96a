// The built-in themes and the saved-theme text, including damaged texts.
#include "core/appearance/themes.h"

#include <gtest/gtest.h>

namespace tobri::core::appearance {
namespace {

TEST(BuiltinThemes, AreTheNineInTheirOrderEachPassingItsOwnChecksUnchanged) {
  const auto themes = builtin_themes();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"builtin:vibrant", "Vibrant"},   {"builtin:island", "Island"}, {"builtin:fluent", "Fluent"},
      {"builtin:hardware", "Hardware"}, {"builtin:paper", "Paper"},   {"builtin:midnight", "Midnight"},
      {"builtin:sunset", "Sunset"},     {"builtin:glass", "Glass"},   {"builtin:terminal", "Terminal"}};
  // Stops on a differing count, since the loop uses one index for both lists and would read past
  // the end of the shorter one.
  ASSERT_EQ(themes.size(), expected.size());
  for (std::size_t i = 0; i < themes.size(); ++i) {
    const ThemePreset& t = themes[i];
    EXPECT_EQ(t.id, expected[i].first);
    EXPECT_EQ(t.name, expected[i].second);
    EXPECT_TRUE(t.builtin);
    EXPECT_TRUE(is_builtin_theme_id(t.id));
    // Validation hands back a style of its own, so passing is not enough: comparing it with the
    // input shows that the built-in values already are what validation returns. The ASSERT comes
    // first because the result may be dereferenced only when it holds a value.
    auto pill = validate_pill_style(t.theme.pill);
    ASSERT_TRUE(pill) << t.id << ": " << pill.error().display();
    EXPECT_EQ(*pill, t.theme.pill) << t.id;
    auto panel = validate_panel_style(t.theme.panel);
    ASSERT_TRUE(panel) << t.id << ": " << panel.error().display();
    EXPECT_EQ(*panel, t.theme.panel) << t.id;
    // No theme changes the face or the panel's size and plug-in colours.
    EXPECT_EQ(t.theme.pill.face, Face{}) << t.id;
    EXPECT_EQ(t.theme.panel.width, 680) << t.id;
    EXPECT_EQ(t.theme.panel.height, 360) << t.id;
    EXPECT_TRUE(t.theme.panel.colors.plugins.empty()) << t.id;
    // Each survives its saved text.
    EXPECT_EQ(read_saved_theme(theme_to_json(t.theme)), t.theme) << t.id;
  }
  EXPECT_EQ(themes[0].theme, (Theme{default_pill_style(), default_panel_style()}));
}

TEST(BuiltinThemes, AreBuiltAfreshOnEveryCall) {
  auto first = builtin_themes();
  // The edits touch the list this call returned. Were the themes shared between calls, the fresh
  // lists below would show 300 and "Changed" instead of 210 and "Vibrant".
  first[0].theme.pill.width = 300;
  first[0].name = "Changed";
  EXPECT_EQ(builtin_themes()[0].theme.pill.width, 210);
  EXPECT_EQ(builtin_themes()[0].name, "Vibrant");
}

TEST(BuiltinThemes, KeepTheirDistinctLooks) {
  // Themes are picked by position here (1 Island, 4 Paper, 6 Sunset, 7 Glass, 8 Terminal), so a
  // change of order breaks these checks too.
  const auto themes = builtin_themes();
  const auto& island = themes[1].theme;
  EXPECT_EQ(island.pill.cutout.shape, CutoutShape::Circle);
  EXPECT_EQ(island.pill.cutout.position, 0.85);
  EXPECT_TRUE(island.panel.colors.perKind);
  EXPECT_EQ(island.panel.colors.accent, "#ff9f0a");
  const auto& paper = themes[4].theme;
  EXPECT_FALSE(paper.pill.cutout.lens);
  EXPECT_EQ(paper.panel.colors.tasks, "#15803d");
  EXPECT_EQ(paper.panel.text.font, TextFont::Serif);
  const auto& glass = themes[7].theme;
  EXPECT_EQ(glass.pill.opacity, 0.72);
  EXPECT_EQ(glass.panel.backgroundOpacity, 0.82);
  const auto& terminal = themes[8].theme;
  EXPECT_EQ(terminal.panel.colors, themed_panel_colors("#c8facc", "#66996a", "#4ade80"));
  EXPECT_EQ(terminal.panel.text.scale, 0.95);
  EXPECT_EQ(themes[6].theme.panel.tiles.kind, TileKind::Tinted);  // Sunset keeps the tile kind
}

TEST(BuiltinThemes, IdsMatchByteForByte) {
  // Near misses of a real id: a capital letter, a capital prefix, a leading or trailing blank, the
  // prefix alone and nothing at all.
  for (const char* id : {"builtin:Paper", "BUILTIN:paper", " builtin:paper", "builtin:paper ", "builtin:", ""}) {
    EXPECT_FALSE(is_builtin_theme_id(id)) << id;
  }
}

TEST(ThemedPanelColors, TurnPerKindOffAndKeepTheKindColours) {
  auto colors = themed_panel_colors("#111111", "#222222", "#333333");
  // Starts from a default PanelColors and changes four fields, so the comparison also fails if the
  // function touches another colour.
  PanelColors expected;
  expected.text = "#111111";
  expected.muted = "#222222";
  expected.accent = "#333333";
  expected.perKind = false;
  EXPECT_EQ(colors, expected);
}

TEST(ThemeText, WritesPillThenPanelCompactly) {
  const std::string text = theme_to_json(Theme{});
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // check. The width appears as 210.0, with its decimal part, even though it is a whole number.
  EXPECT_EQ(text.rfind(R"({"pill":{"width":210.0,)", 0), 0u) << text;
  EXPECT_NE(text.find(R"(},"panel":{"width":680.0,)"), std::string::npos) << text;
  EXPECT_EQ(text.find(' '), std::string::npos);
}

TEST(ReadSavedTheme, ReadsEachMemberLenientlyAndDamagedTextsAsTheDefaults) {
  PillStyle wide;
  wide.width = 300;
  PillStyle clamped;
  // The expected result for a stored width of 5000: the value is pulled to 400, not replaced by
  // the default 210.
  clamped.width = 400;
  PillStyle later;
  later.width = 310;
  PanelStyle tall;
  tall.height = 500;
  struct Case {
    const char* text;
    Theme expected;
  };
  // Damage has two levels. A bad value inside one member costs only that value or member, so a
  // null pill still leaves the height of 500. A fault in the outer text, such as a repeated
  // "pill", trailing characters or a missing brace, discards everything, even a readable width of
  // 300.
  const Case cases[] = {
      {R"({"pill":{"width":300},"panel":{"height":500}})", {wide, tall}},
      {R"({"panel":{"height":500},"pill":{"width":300},"name":"x"})", {wide, tall}},
      {R"({"pill":{"width":300},"panel":{}})", {wide, {}}},
      {R"({"pill":{},"panel":{"height":500}})", {{}, tall}},
      {R"({"pill":{"width":5000}})", {clamped, {}}},
      {R"({"pill":null,"panel":{"height":500}})", {{}, tall}},
      {R"({"pill":7,"panel":"tall"})", {}},
      {R"({"pill":{"width":300,"width":310}})", {later, {}}},  // a repeat inside a member: the last counts
      {R"(  {"pill":{"width":300}}  )", {wide, {}}},
      {R"([{"width":300},{"height":500}])", {wide, tall}},
      {R"([{"width":300}])", {wide, {}}},
      {"not json", {}},
      {"", {}},
      {"[1,2,3]", {}},
      {R"("text")", {}},
      {R"({"pill":{"width":300},"pill":{"width":301}})", {}},
      {R"({"pill":{"width":300},"panel":{},"panel":{}})", {}},
      {R"({"pill":{"width":300}} x)", {}},
      {R"({"pill":{"width":300})", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_saved_theme(c.text), c.expected) << c.text;
}

TEST(ThemePresetJson, IsIdNameThemeBuiltinInThisOrder) {
  ThemePreset preset{"01ABC", "Mine", Theme{}, false};
  const std::string text = json::write(write_theme_preset_json(preset));
  EXPECT_EQ(text.rfind(R"({"id":"01ABC","name":"Mine","theme":{"pill":{)", 0), 0u) << text;
  EXPECT_NE(text.find(R"(,"panel":{)"), std::string::npos);
  // The two closing braces before "builtin" end the panel and then the theme, so the flag sits
  // beside the theme, not inside it.
  EXPECT_TRUE(text.ends_with(R"(}},"builtin":false})")) << text;
}

}  // namespace
}  // namespace tobri::core::appearance
