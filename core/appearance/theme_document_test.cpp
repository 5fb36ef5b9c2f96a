// The documents pages send: read by shape and type only, with the whole
// document refused at a wrong type and nothing brought into range.
#include "core/appearance/theme_document.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

namespace tobri::core::appearance {
namespace {

// Page documents arrive as nlohmann::json, like every IPC argument.
json::Result<Theme> theme_of(const char* text) {
  // nlohmann's parse throws on malformed JSON, so a typing error in a case fails the test loudly
  // instead of passing for a refusal by the reader.
  return read_theme_document(json::from_nlohmann(nlohmann::json::parse(text)));
}

TEST(ThemeDocument, AbsentMembersTakeTheDefaultsAndUnknownKeysAreSkipped) {
  struct Case {
    const char* text;
    std::function<void(Theme&)> expected;  // applied to the default theme
  };
  // Keys match by exact case, so "Width" counts as unknown and the default width stays. A width of
  // 5000 and the colour "nonsense" are kept as sent. The tile kind "solid " with its trailing
  // blank is unknown and falls back, yet the colour beside it is still taken. A kind of 3 or null
  // falls back as well, although a wrong type elsewhere refuses the document.
  const Case cases[] = {
      {"{}", [](Theme&) {}},
      {R"({"pill":{"face":{"kind":"eyes"}}})", [](Theme& t) { t.pill.face.kind = FaceKind::Eyes; }},
      {R"({"pill":{"width":300}})", [](Theme& t) { t.pill.width = 300; }},
      {R"({"pill":{"width":5000,"border":{"color":"nonsense"}}})",
       [](Theme& t) { t.pill.width = 5000, t.pill.border.color = "nonsense"; }},
      {R"({"pill":{"Width":300},"extra":1,"panel":{"Height":1}})", [](Theme&) {}},
      {R"({"panel":{"tiles":{"kind":"solid ","color":"#123456"}}})",
       [](Theme& t) { t.panel.tiles.color = "#123456"; }},
      {R"({"panel":{"tiles":{"kind":3}}})", [](Theme&) {}},
      {R"({"panel":{"tiles":{"kind":null,"gap":4}}})", [](Theme& t) { t.panel.tiles.gap = 4; }},
      {R"({"panel":{"tiles":{"kind":"outline"}}})", [](Theme& t) { t.panel.tiles.kind = TileKind::Outline; }},
      {R"({"panel":{"text":{"font":2}}})", [](Theme&) {}},
      {R"({"panel":{"text":{"font":"serif"}}})", [](Theme& t) { t.panel.text.font = TextFont::Serif; }},
      {R"({"pill":{"fill":{"kind":"solid","color":"#ABCDEF","from":"#000000","glow":1}}})",
       [](Theme& t) { t.pill.fill = Fill::solid("#ABCDEF"); }},
      {R"({"panel":{"colors":{"plugins":{"zz":"#000001","aa":"#000002"}}}})",
       [](Theme& t) { t.panel.colors.plugins = {{"aa", "#000002"}, {"zz", "#000001"}}; }},
  };
  for (const Case& c : cases) {
    auto read = theme_of(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error().to_string();
    // Each case starts from a default theme and applies only its own change, so comparing whole
    // themes also catches a member that was altered by mistake.
    Theme expected;
    c.expected(expected);
    EXPECT_EQ(*read, expected) << c.text;
  }
}

TEST(ThemeDocument, AWrongTypeOrUnknownNameRefusesTheWholeDocumentNamingTheMember) {
  struct Case {
    const char* text;
    const char* complaint;  // a part of the reader's message
  };
  // Names of face kinds and cutout shapes are exact, so "Circle" with a capital is refused. A fill
  // has no defaults to fall back on once it is present: without a kind, or as a gradient without
  // an angle, it refuses the whole document.
  const Case cases[] = {
      {"null", "expected struct Theme"},
      {R"({"pill":null})", "expected struct PillStyle"},
      {R"({"pill":{"width":"300"}})", "expected f64"},
      {R"({"pill":{"border":null}})", "expected struct Border"},
      {R"({"pill":{"face":{"kind":"smile"}}})", "unknown variant `smile`"},
      {R"({"pill":{"cutout":{"shape":"Circle"}}})", "unknown variant `Circle`"},
      {R"({"pill":{"cutout":{"lens":1}}})", "expected a boolean"},
      {R"({"pill":{"fill":{"color":"#ffffff"}}})", "missing field `kind`"},
      {R"({"pill":{"fill":{"kind":"gradient","from":"#000000","to":"#ffffff"}}})", "missing field `angle`"},
      {R"({"pill":{"fill":{"kind":"plaid"}}})", "unknown variant `plaid`, expected `solid` or `gradient`"},
      {R"({"panel":{"colors":{"plugins":{"a":1}}}})", "expected a string"},
      {R"({"panel":{"albumTint":"yes"}})", "expected a boolean"},
      {R"({"panel":"wide"})", "expected struct PanelStyle"},
  };
  for (const Case& c : cases) {
    auto read = theme_of(c.text);
    // Stops the test here, since error() below may be asked only of a failed result.
    ASSERT_FALSE(read) << c.text;
    // Looks for a part of the message, so any text the reader puts around the complaint does not
    // matter.
    EXPECT_NE(read.error().message.find(c.complaint), std::string::npos) << c.text << ": " << read.error().message;
  }
}

TEST(ThemeDocument, SingleStylesReadTheSameWay) {
  auto pill = read_pill_style_document(json::from_nlohmann(nlohmann::json::parse(R"({"width":300})")));
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->width, 300.0);
  // The document leaves height out, so this is the default value.
  EXPECT_EQ(pill->height, 32.0);
  auto panel = read_panel_style_document(json::from_nlohmann(nlohmann::json::parse(R"({"tiles":{"kind":"x"}})")));
  ASSERT_TRUE(panel);
  // The only member sent is an unknown tile kind, so the result equals the default panel in full.
  EXPECT_EQ(*panel, default_panel_style());
  // A style must be an object; an array is refused and its elements are not matched to members by
  // position.
  EXPECT_FALSE(read_panel_style_document(json::from_nlohmann(nlohmann::json::parse("[1,2,3,4,5,6,7,8,9,10]"))));
}

}  // namespace
}  // namespace tobri::core::appearance
