// Resolving the appearance of a display, its equality, display labels and
// the appearance JSON.
#include "core/appearance/resolved.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tobri::core::appearance {
namespace {

// Tests the path from choices and display to the resolved appearance and on to its JSON. The tests
// build AppearanceChoices in memory, resolve them for an entry from make_display_entry or for no
// display, and check the layout, the style in force and the overridden flag. The rest covers
// equality member by member, the label taken from a display id, and the order of the JSON members.
TEST(ResolveAppearance, TheDefaultsGiveTheDefaultLayoutAndNoDisplay) {
  const auto r = resolve_appearance(AppearanceChoices{}, std::nullopt);
  // The window is the panel plus the fixed extras: 680 + 48 = 728 and 360 + 24 = 384.
  EXPECT_EQ(r.layout, (AppearanceLayout{210, 32, 0, 680, 360, 728, 384}));
  EXPECT_FALSE(r.display);
  EXPECT_FALSE(r.overridden);
  EXPECT_EQ(r.style, default_pill_style());
  EXPECT_EQ(r.panel, default_panel_style());
  EXPECT_EQ(r.galdrum, GaldrumMode::Always);
}

TEST(ResolveAppearance, ADisplaysOwnStyleWinsOnThatDisplayOnly) {
  AppearanceChoices choices;
  choices.global_pill.width = 250;
  PillStyle own;
  own.width = 300;
  own.offsetY = 6;
  choices.display_pills["\\\\.\\DISPLAY2"] = own;
  choices.panel.width = 700;

  const auto on_two = resolve_appearance(choices, make_display_entry("\\\\.\\DISPLAY2"));
  EXPECT_TRUE(on_two.overridden);
  EXPECT_EQ(on_two.style, own);
  // The display's style replaces the global one whole, with no merging: the height 32 is the
  // default of own, and the global width 250 plays no part. The window width is 700 + 48 = 748.
  EXPECT_EQ(on_two.layout, (AppearanceLayout{300, 32, 6, 700, 360, 748, 384}));

  const auto on_one = resolve_appearance(choices, make_display_entry("\\\\.\\DISPLAY1"));
  EXPECT_FALSE(on_one.overridden);
  EXPECT_EQ(on_one.style.width, 250);
  EXPECT_EQ(on_one.layout.windowWidth, 748);  // the window follows the panel alone
  // Ids are matched byte for byte, so the same name in lower case finds no entry and gets the
  // global style.
  EXPECT_FALSE(resolve_appearance(choices, make_display_entry("\\\\.\\display2")).overridden);
  EXPECT_FALSE(resolve_appearance(choices, std::nullopt).overridden);
}

TEST(AppearanceEq, AnyDifferenceCounts) {
  const auto base = resolve_appearance(AppearanceChoices{}, make_display_entry("DISPLAY1"));
  struct Case {
    const char* what;
    std::function<void(ResolvedAppearance&)> change;
  };
  // Each case changes one thing in a copy of base. The width case moves 210 to the next larger
  // double, so a comparison with a tolerance would fail, and the fill case keeps both colours
  // black so that the kind must count.
  const Case cases[] = {
      {"display", [](ResolvedAppearance& r) { r.display = make_display_entry("DISPLAY2"); }},
      {"no display", [](ResolvedAppearance& r) { r.display.reset(); }},
      {"label", [](ResolvedAppearance& r) { r.display->label = "This display"; }},
      {"overridden", [](ResolvedAppearance& r) { r.overridden = true; }},
      {"fill kind", [](ResolvedAppearance& r) { r.style.fill = Fill::gradient("#000000", "#000000", 0); }},
      {"tiny width", [](ResolvedAppearance& r) { r.style.width = std::nextafter(210.0, 300.0); }},
      {"plug-in colour", [](ResolvedAppearance& r) { r.panel.colors.plugins["a"] = "#000000"; }},
      {"galdrum", [](ResolvedAppearance& r) { r.galdrum = GaldrumMode::Never; }},
      {"layout", [](ResolvedAppearance& r) { r.layout.windowHeight = 385; }},
      {"NaN", [](ResolvedAppearance& r) { r.style.opacity = std::numeric_limits<double>::quiet_NaN(); }},
  };
  // Resolved a second time from scratch, so equality has to come from the values and not from a
  // shared object.
  EXPECT_TRUE(appearance_eq(base, resolve_appearance(AppearanceChoices{}, make_display_entry("DISPLAY1"))));
  for (const Case& c : cases) {
    auto changed = base;
    c.change(changed);
    EXPECT_FALSE(appearance_eq(base, changed)) << c.what;
  }
  auto nan = base;
  nan.style.opacity = std::numeric_limits<double>::quiet_NaN();
  // Compares an object with itself: a shortcut that calls equal addresses equal would break the
  // rule that a NaN equals nothing.
  EXPECT_FALSE(appearance_eq(nan, nan));
}

TEST(DisplayLabel, NamesADisplayByItsTrailingDigits) {
  struct Case {
    std::string_view id;
    std::optional<uint64_t> fallback;
    std::string_view label;
  };
  // The first long number is the largest 64-bit value and still fits; one more doesn't, so the
  // fallback 3 is used. Digits count only at the end of the id, so 7abc has none, and 00 is a real
  // number 0 and not a missing one.
  const Case cases[] = {
      {"\\\\.\\DISPLAY2", std::nullopt, "Display 2"},
      {"monitor007", std::nullopt, "Display 7"},
      {"abc", std::nullopt, "This display"},
      {"abc", 4, "Display 4"},
      {"7abc", std::nullopt, "This display"},
      {"x18446744073709551615", std::nullopt, "Display 18446744073709551615"},
      {"x18446744073709551616", 3, "Display 3"},
      {"x1234567890123456789012345", std::nullopt, "This display"},
      {"", std::nullopt, "This display"},
      {"00", std::nullopt, "Display 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_label(c.id, c.fallback), c.label) << c.id;
  EXPECT_EQ(make_display_entry("headless-1"), (DisplayEntry{"headless-1", "Display 1"}));
}

TEST(AppearanceJson, HasItsMembersInOrderAndNullForNoDisplay) {
  const std::string text = json::write(write_appearance_json(resolve_appearance(AppearanceChoices{}, std::nullopt)));
  // With position 0, rfind can match only at the very start, so this checks a prefix without
  // searching the rest of the text.
  EXPECT_EQ(text.rfind(R"({"layout":{"pillWidth":210.0,"pillHeight":32.0,"pillOffsetY":0.0,"panelWidth":680.0,)"
                       R"("panelHeight":360.0,"windowWidth":728.0,"windowHeight":384.0},"style":{"width":210.0,)",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(R"("face":{"kind":"none","size":18.0,"spacing":36.0,"position":0.0,"roundness":0.45,)"
                      R"("color":"#f5f5f7"}},"display":null,"overridden":false,"panel":{"width":680.0,)"),
            std::string::npos)
      << text;
  // Fixes galdrum as the last member, right after the panel.
  EXPECT_TRUE(text.ends_with(R"(,"albumTint":true},"galdrum":"always"})")) << text;

  AppearanceChoices choices;
  choices.galdrum = GaldrumMode::Theme;
  const std::string on_display =
      json::write(write_appearance_json(resolve_appearance(choices, make_display_entry("headless-1"))));
  EXPECT_NE(on_display.find(R"("display":{"id":"headless-1","label":"Display 1"},"overridden":false,)"),
            std::string::npos)
      << on_display;
  EXPECT_NE(on_display.find(R"("galdrum":"theme")"), std::string::npos);
}

}  // namespace
}  // namespace tobri::core::appearance
