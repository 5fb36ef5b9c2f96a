// The pill style: its default text, the strict check of page input with its
// messages, and the lenient reading of stored text.
#include "core/appearance/pill_style.h"

#include <gtest/gtest.h>

#include <functional>

namespace tobri::core::appearance {
namespace {

// Tests the pill style at its two entrances and in its written form. One fixed line of JSON pins
// the default text, then tables of small edits drive the strict validate_pill_style, and tables of
// JSON texts drive the lenient read_pill_style. A case states only its difference from the
// default: edited applies that difference to a fresh default style. Results of the lenient reader
// are compared as whole styles, so a change in a member the case doesn't mention fails too.
constexpr std::string_view kDefaultJson =
    R"({"width":210.0,"height":32.0,"offsetY":0.0,"radiusTop":0.0,"radiusBottom":14.0,"shoulders":10.0,)"
    R"("fill":{"kind":"solid","color":"#000000"},"opacity":1.0,"border":{"width":0.0,"color":"#3a3a3c"},)"
    R"("shadow":{"blur":0.0,"opacity":0.5},"cutout":{"shape":"none","size":10.0,"position":0.0,)"
    R"("color":"#0a0a0c","lens":true},"face":{"kind":"none","size":18.0,"spacing":36.0,"position":0.0,)"
    R"("roundness":0.45,"color":"#f5f5f7"}})";

using Edit = std::function<void(PillStyle&)>;

// Works on its own default style for each call, so no case sees the edits of another. The edit
// must hold a function, as calling an empty std::function throws; that is why the cases without a
// change pass a lambda that does nothing.
PillStyle edited(const Edit& edit) {
  PillStyle style = default_pill_style();
  edit(style);
  return style;
}

TEST(PillStyle, TheDefaultIsWrittenAsOneFixedLine) {
  // Compared as text, so the order of the members, the lack of spaces and the form of the numbers
  // count: 210 must come out as 210.0. A changed default in the header needs the same change in
  // kDefaultJson.
  EXPECT_EQ(pill_style_to_json(default_pill_style()), kDefaultJson);
  EXPECT_EQ(read_pill_style(kDefaultJson), default_pill_style());
}

TEST(PillStyle, AGradientIsWrittenKindFirstWithItsAngleAsANumber) {
  const auto style = edited([](PillStyle& s) { s.fill = Fill::gradient("#ff6a3d", "#9b2fae", 90); });
  const std::string text = pill_style_to_json(style);
  // Searches for the fill alone, so this test stays independent of the members around it. The
  // angle goes in as the integer 90 and must come out as 90.0.
  EXPECT_NE(text.find(R"("fill":{"kind":"gradient","from":"#ff6a3d","to":"#9b2fae","angle":90.0})"),
            std::string::npos)
      << text;
  // This style isn't the default, so a reader that gave up on the text and fell back to the
  // default would fail here.
  EXPECT_EQ(read_pill_style(text), style);
}

TEST(ValidatePillStyle, RefusesTheFirstFailingValueWithItsMessage) {
  struct Case {
    const char* what;
    Edit edit;
    const char* message;  // nullptr: accepted
  };
  // Both ends of a range are allowed: widths 120 and 400 pass, 119.5 and 400.5 don't. Two cases
  // hold two bad values to fix the order of the checks: height 10 is reported before eye size 50,
  // and the start colour #abc before the angle 400. The bad colours each break the form in another
  // way, such as a digit that isn't hexadecimal, a missing #, eight digits or a leading space.
  const Case cases[] = {
      {"default", [](PillStyle&) {}, nullptr},
      {"width 120", [](PillStyle& s) { s.width = 120; }, nullptr},
      {"width 400", [](PillStyle& s) { s.width = 400; }, nullptr},
      {"width 119.5", [](PillStyle& s) { s.width = 119.5; }, "width must be between 120 and 400"},
      {"width 400.5", [](PillStyle& s) { s.width = 400.5; }, "width must be between 120 and 400"},
      {"opacity 0.1", [](PillStyle& s) { s.opacity = 0.1; }, nullptr},
      {"opacity 0.05", [](PillStyle& s) { s.opacity = 0.05; }, "opacity must be between 0.1 and 1"},
      {"cutout position -2", [](PillStyle& s) { s.cutout.position = -2; },
       "cutout position must be between -1 and 1"},
      {"height and eye size", [](PillStyle& s) { s.height = 10, s.face.size = 50; },
       "height must be between 20 and 60"},
      {"offset", [](PillStyle& s) { s.offsetY = 17; }, "offset must be between 0 and 16"},
      {"radii", [](PillStyle& s) { s.radiusTop = 31; }, "top radius must be between 0 and 30"},
      {"bottom radius", [](PillStyle& s) { s.radiusBottom = -1; }, "bottom radius must be between 0 and 30"},
      {"shoulders", [](PillStyle& s) { s.shoulders = 16.5; }, "shoulders must be between 0 and 16"},
      {"solid fill", [](PillStyle& s) { s.fill = Fill::solid("#12345g"); }, "fill color must be a color like #1a2b3c"},
      {"gradient start", [](PillStyle& s) { s.fill = Fill::gradient("#abc", "#ffffff", 400); },
       "gradient start must be a color like #1a2b3c"},
      {"gradient end", [](PillStyle& s) { s.fill = Fill::gradient("#000000", "white", 0); },
       "gradient end must be a color like #1a2b3c"},
      {"gradient angle", [](PillStyle& s) { s.fill = Fill::gradient("#000000", "#ffffff", 360.5); },
       "gradient angle must be between 0 and 360"},
      {"border width", [](PillStyle& s) { s.border.width = 5; }, "border width must be between 0 and 4"},
      {"border color", [](PillStyle& s) { s.border.color = "#abcdefff"; }, "border color must be a color like #1a2b3c"},
      {"shadow blur", [](PillStyle& s) { s.shadow.blur = 41; }, "shadow blur must be between 0 and 40"},
      {"shadow opacity", [](PillStyle& s) { s.shadow.opacity = 1.5; }, "shadow opacity must be between 0 and 1"},
      {"cutout size", [](PillStyle& s) { s.cutout.size = 3; }, "cutout size must be between 4 and 16"},
      {"cutout color", [](PillStyle& s) { s.cutout.color = "abcdef"; }, "cutout color must be a color like #1a2b3c"},
      {"eye size", [](PillStyle& s) { s.face.size = 29; }, "eye size must be between 3 and 28"},
      {"eye spacing", [](PillStyle& s) { s.face.spacing = 7; }, "eye spacing must be between 8 and 80"},
      {"eye position", [](PillStyle& s) { s.face.position = 1.01; }, "eye position must be between -1 and 1"},
      {"eye roundness", [](PillStyle& s) { s.face.roundness = -0.1; }, "eye roundness must be between 0 and 1"},
      // A face of kind none is checked all the same.
      {"eye color", [](PillStyle& s) { s.face.color = " #ffffff"; }, "eye color must be a color like #1a2b3c"},
  };
  for (const Case& c : cases) {
    auto result = validate_pill_style(edited(c.edit));
    if (!c.message) {
      // The streamed error() is evaluated only if the expectation fails, which is when the result
      // does hold an error.
      EXPECT_TRUE(result) << c.what << ": " << result.error().display();
      continue;
    }
    // An ASSERT, as the lines below read the error and a wrongly accepted style has none. It ends
    // the whole test, so the later cases don't run.
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().kind(), CoreError::Kind::InvalidInput) << c.what;
    // The message must match in full, so wording added in front of it by display() would fail too.
    EXPECT_EQ(result.error().display(), c.message) << c.what;
  }
}

TEST(ValidatePillStyle, GivesTheStyleBackWithLowerCaseColours) {
  auto result = validate_pill_style(edited([](PillStyle& s) {
    s.fill = Fill::gradient("#ABCDEF", "#1A2B3C", 45);
    s.border.color = "#FFFFFF";
    s.face.color = "#F5F5F7";
  }));
  // Ends the test on a refusal, before the lines below read the style out of the result.
  ASSERT_TRUE(result);
  // Compares kind, both colours and angle at once: the letters change case while the digits and
  // the angle of 45 stay as given.
  EXPECT_EQ(result->fill, Fill::gradient("#abcdef", "#1a2b3c", 45));
  EXPECT_EQ(result->border.color, "#ffffff");
  EXPECT_EQ(result->face.color, "#f5f5f7");
}

TEST(ReadPillStyle, RepairsWhatItCanReadAndFallsBackToTheDefaultOtherwise) {
  struct Case {
    const char* text;
    Edit expected;  // applied to the default style
  };
  // Numbers out of range move to the nearer end: width 1000 becomes 400, opacity 0 becomes 0.1,
  // cutout size 2 becomes 4 and angle -30 becomes 0. As the expected style starts from the
  // default, a case also shows that absent members keep their defaults, inside a nested record as
  // well: a border given only a width keeps its colour #3a3a3c.
  const Case cases[] = {
      {"{}", [](PillStyle&) {}},
      {R"({"width":300})", [](PillStyle& s) { s.width = 300; }},
      {" \t\r\n{\"width\":300}\n", [](PillStyle& s) { s.width = 300; }},
      {R"({"width":1000})", [](PillStyle& s) { s.width = 400; }},
      {R"({"opacity":0})", [](PillStyle& s) { s.opacity = 0.1; }},
      {R"({"cutout":{"size":2}})", [](PillStyle& s) { s.cutout.size = 4; }},
      {R"({"fill":{"kind":"gradient","from":"#000000","to":"#ffffff","angle":-30}})",
       [](PillStyle& s) { s.fill = Fill::gradient("#000000", "#ffffff", 0); }},
      // Repaired colours take the entry's fallback, not the member's default.
      {R"({"border":{"color":"red"}})", [](PillStyle& s) { s.border.color = "#000000"; }},
      {R"({"cutout":{"color":"#abc"}})", [](PillStyle& s) { s.cutout.color = "#000000"; }},
      {R"({"face":{"color":"#12"}})", [](PillStyle& s) { s.face.color = "#f5f5f7"; }},
      {R"({"fill":{"kind":"solid","color":"nope"}})", [](PillStyle&) {}},
      {R"({"border":{"color":"#ABCDEF"}})", [](PillStyle& s) { s.border.color = "#abcdef"; }},
      {R"({"border":{"width":2}})", [](PillStyle& s) { s.border.width = 2; }},
      // The tag may follow the variant's members; unknown members are skipped.
      {R"({"fill":{"color":"#112233","kind":"solid","from":"#ffffff","x":1}})",
       [](PillStyle& s) { s.fill = Fill::solid("#112233"); }},
      {R"({"width":300,"glow":true,"face":{"kind":"eyes","blink":2}})",
       [](PillStyle& s) { s.width = 300, s.face.kind = FaceKind::Eyes; }},
      {R"({"cutout":{"shape":"circle","lens":false}})",
       [](PillStyle& s) { s.cutout.shape = CutoutShape::Circle, s.cutout.lens = false; }},
      // The array form, missing trailing members taking their defaults.
      {R"([300,40])", [](PillStyle& s) { s.width = 300, s.height = 40; }},
      {R"({"border":[2]})", [](PillStyle& s) { s.border.width = 2; }},
      {R"({"fill":["gradient","#000000","#ffffff",90]})",
       [](PillStyle& s) { s.fill = Fill::gradient("#000000", "#ffffff", 90); }},
  };
  // Streams the text, as these cases have no name of their own to show on failure.
  for (const Case& c : cases) EXPECT_EQ(read_pill_style(c.text), edited(c.expected)) << c.text;
}

TEST(ReadPillStyle, TextThatCannotBeReadWholeGivesTheWholeDefault) {
  // Many texts carry a valid width of 300, so a reader that kept the good part would give 300
  // instead of the default 210. A null is a wrong type here and not an absent member, names are
  // matched with their case, and a repeated member is refused even when both values agree. A
  // gradient without an angle fails because the members of a fill have no defaults. The last text
  // has 13 items for the 12 members of the style.
  const char* texts[] = {
      "",
      "null",
      "42",
      R"("style")",
      R"({"width":300)",
      R"({"width":300} x)",
      R"({"width":300}{})",
      R"({"width":300,"fill":{"kind":"gradient","from":"#000000","to":"#ffffff"}})",
      R"({"width":300,"fill":{"color":"#ffffff"}})",
      R"({"width":300,"fill":{"kind":"plaid","color":"#ffffff"}})",
      R"({"width":300,"cutout":{"shape":"Circle"}})",
      R"({"width":300,"face":{"kind":"smile"}})",
      R"({"width":300,"cutout":{"lens":"true"}})",
      R"({"width":"300"})",
      R"({"width":null})",
      R"({"width":300,"border":null})",
      R"({"width":300,"width":301})",
      R"({"width":300,"border":{"width":1,"width":2}})",
      R"({"width":300,"fill":{"kind":"solid","kind":"solid","color":"#ffffff"}})",
      R"([300,40,0,0,14,10,{"kind":"solid","color":"#000000"},1,{},{},{},{},"extra"])",
  };
  for (const char* text : texts) EXPECT_EQ(read_pill_style(text), default_pill_style()) << text;
}

}  // namespace
}  // namespace tobri::core::appearance
