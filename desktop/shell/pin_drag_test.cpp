// The pin drag loop's turns, case by case: a scripted pointer path through
// the turns of one drag, what the turns ask the window for, and how the drag
// ends; and the Grab argument's accepted forms.
#include "desktop/shell/pin_drag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/parse.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;

// Window `main` at 596,0 (scale 1), 728 wide: the pill 200×30 at the top
// centre, the open panel 680×360.
constexpr PanelShape kShape{200, 30, 0, 680, 360, 728};
// Known place, left, top and scale. Scale 1 keeps the panel's logical sizes and the screen's
// physical pixels equal, so the hit points below are plain sums.
constexpr MainPlace kPlace{true, 596, 0, 1};
// 364 is half of the window's 728, so the point is 960,10: the middle of the pill, which spans 860
// to 1060 across and 0 to 30 down.
constexpr fw::Point kOnPill{596 + 364, 10};
// The 680 wide panel is centred in the 728 wide window, so it starts 24 px in, at 620. The point
// 696,200 is inside it, but left of the pill and below it.
constexpr fw::Point kOnPanel{596 + 100, 200};  // the open panel, not the pill
// Left of the window's edge at 596 and below the panel's 360, so it is outside whether the panel
// is open or not.
constexpr fw::Point kAway{300, 700};

// One turn's input. The defaults describe the common turn: button held, panel collapsed, its place
// known. A case spells out only what differs.
struct Step {
  // When the read fails, `down` is not passed on either: the loop learns nothing about the button
  // in that turn.
  std::optional<fw::Point> pointer;  // none: the read fails
  bool down = true;
  bool expanded = false;
  bool known = true;
  // Steps that leave this alone share one instant, so only the cases about the time limit depend
  // on it.
  std::chrono::milliseconds at{8};  // since the drag started
};

// Runs the steps as the turns of one drag; answers every request in order
// ("move x,y", "show", "hide", "peek") and, when a turn ended the drag, its end.
struct DragRun {
  std::vector<std::string> requests;
  // Stays empty when the steps run out while the drag is still going.
  std::optional<DragEnd> end;
  std::size_t turns = 0;
};

DragRun drag(const Grab& grab, double scale, bool existing_pin, const std::vector<Step>& steps) {
  // A fixed instant in place of a clock: two minutes of dragging cost no waiting, and the limit
  // can be tested to the millisecond.
  const fw::Instant start{};
  // One loop takes all the steps, because what a turn asks for depends on earlier ones: the last
  // position sent, whether the window is shown, whether the peek was used.
  DragLoop loop(grab, scale, existing_pin, start);
  DragRun run;
  for (const auto& step : steps) {
    TurnInput input;
    if (step.pointer) input.pointer = fw::PointerState{*step.pointer, step.down};
    input.now = start + step.at;
    input.expanded = step.expanded;
    input.shape = kShape;
    input.place = kPlace;
    // Only the flag changes; the coordinates stay those of `kPlace`. The unknown-place case thus
    // shows that the flag alone rules out a hit on the panel.
    input.place.known = step.known;
    const TurnOutput out = loop.turn(input);
    ++run.turns;
    for (const auto& r : out.requests) {
      switch (r.kind) {
        case TurnRequest::Kind::Move:
          run.requests.push_back("move " + std::to_string(r.position.x) + "," + std::to_string(r.position.y));
          break;
        case TurnRequest::Kind::Show:
          run.requests.push_back("show");
          break;
        case TurnRequest::Kind::Hide:
          run.requests.push_back("hide");
          break;
        case TurnRequest::Kind::Peek:
          run.requests.push_back("peek");
          break;
      }
    }
    // Checked after the requests are recorded, since the ending turn can have its own: a release
    // on the first turn still gives "move 290,680" and "show". Later steps are not run.
    if (out.ended) {
      run.end = out.ended;
      break;
    }
  }
  return run;
}

struct DragCase {
  std::string name;
  Grab grab;
  double scale;
  bool existing_pin;
  std::vector<Step> steps;
  std::vector<std::string> requests;
  std::optional<DragEnd> end;
};

// GoogleTest finds this through the argument's type, so it must stay in the same namespace as
// `DragCase`; otherwise failures print the struct's bytes.
void PrintTo(const DragCase& c, std::ostream* out) { *out << c.name; }

class PinDragTurns : public ::testing::TestWithParam<DragCase> {};

TEST_P(PinDragTurns, AskForTheWindowChangesInOrderAndEndAsTheRulesSay) {
  const DragCase& c = GetParam();
  const DragRun run = drag(c.grab, c.scale, c.existing_pin, c.steps);
  // The whole list is compared, so an extra, missing or reordered request fails the case.
  EXPECT_EQ(run.requests, c.requests);
  EXPECT_EQ(run.end, c.end);
}

// Width, height, then the grabbed point. The window goes to the pointer less that point times the
// scale: 300,700 gives 290,680 at scale 1, and 500,600 gives 485,570 at scale 1.5, where 10,20
// becomes 15,30.
const Grab kGrab{300, 200, 10, 20};

// A pointer that stays put adds no second move. A new pin needs "show" once it is off the panel;
// an existing one is already visible and only moves. The limit is strict: at 120'000 ms the drag
// goes on, at 120'001 ms it moves once more and ends. Without a pointer, the end reports the last
// one read. The last field of `DragEnd` is true when the button went up over the pill or open
// panel.
INSTANTIATE_TEST_SUITE_P(
    Cases, PinDragTurns,
    ::testing::Values(
        DragCase{"DraggedOutStaysHiddenOverTheOpenPanelThenMovesAndShows",
                 kGrab,
                 1,
                 false,
                 {{kOnPanel, true, true}, {kOnPanel, true, true}, {kAway, true, true}, {kAway, false, true}},
                 {"move 290,680", "show"},
                 DragEnd{290, 680, 300, 700, false}},
        DragCase{"LeavingComingBackAndLeavingShowsHidesAndShows",
                 kGrab,
                 1,
                 false,
                 {{kOnPanel, true, true}, {kAway}, {kOnPanel, true, true}, {fw::Point{310, 700}}, {kOnPill, false}},
                 {"move 290,680", "show", "hide", "move 300,680", "show"},
                 DragEnd{kOnPill.x - 10, kOnPill.y - 20, kOnPill.x, kOnPill.y, true}},
        DragCase{"TheGrabPointIsKeptUnderThePointerAtTheWindowsScale",
                 kGrab,
                 1.5,
                 true,
                 {{fw::Point{500, 600}}, {fw::Point{500, 600}}, {fw::Point{501, 600}}, {fw::Point{501, 600}, false}},
                 {"move 485,570", "move 486,570"},
                 DragEnd{486, 570, 501, 600, false}},
        DragCase{"AMovedPinPeeksTheCollapsedPanelOnceADrag",
                 kGrab,
                 1,
                 true,
                 {{kOnPill}, {kAway}, {kOnPill}, {kOnPill, false}},
                 {"peek", "hide", "move 290,680", "show", "hide"},
                 DragEnd{kOnPill.x - 10, kOnPill.y - 20, kOnPill.x, kOnPill.y, true}},
        DragCase{"ThePanelIsNeverUnderThePointerWhileItsPlaceIsUnknown",
                 kGrab,
                 1,
                 false,
                 {{kOnPill, true, true, false}, {kOnPill, false, true, false}},
                 {"move 950,-10", "show"},
                 DragEnd{950, -10, kOnPill.x, kOnPill.y, false}},
        DragCase{"AHeldButtonEndsTheDragAfterMoreThan120Seconds",
                 kGrab,
                 1,
                 true,
                 {{kAway, true, false, true, 8ms}, {fw::Point{400, 700}, true, false, true, 120'000ms},
                  {fw::Point{500, 700}, true, false, true, 120'001ms}},
                 {"move 290,680", "move 390,680", "move 490,680"},
                 DragEnd{490, 680, 500, 700, false}},
        DragCase{"AReleaseAt119SecondsEndsTheDragThere",
                 kGrab,
                 1,
                 true,
                 {{kAway, true, false, true, 8ms}, {fw::Point{400, 700}, false, false, true, 119'000ms}},
                 {"move 290,680", "move 390,680"},
                 DragEnd{390, 680, 400, 700, false}},
        DragCase{"TurnsWithoutAPointerAskForNothingButStillEndAtTheLimit",
                 kGrab,
                 1,
                 true,
                 {{kAway}, {std::nullopt, true, false, true, 60'000ms}, {std::nullopt, true, false, true, 120'008ms}},
                 {"move 290,680"},
                 DragEnd{290, 680, 300, 700, false}},
        DragCase{"AButtonReleasedOnTheFirstTurnStillPlacesAndShowsTheWindow",
                 kGrab,
                 1,
                 false,
                 {{kAway, false}},
                 {"move 290,680", "show"},
                 DragEnd{290, 680, 300, 700, false}},
        DragCase{"ReleasedOnTheFirstTurnOffTheOpenPanelTheDraggedOutWindowIsPlacedAndShown",
                 kGrab,
                 1,
                 false,
                 {{kOnPanel, true, true}, {kOnPanel, true, true}, {kAway, false, true}},
                 {"move 290,680", "show"},
                 DragEnd{290, 680, 300, 700, false}},
        DragCase{"ReleasedOverThePanelTheWindowStaysHidden",
                 kGrab,
                 1,
                 false,
                 {{kOnPanel, true, true}, {kOnPanel, false, true}},
                 {},
                 DragEnd{kOnPanel.x - 10, kOnPanel.y - 20, kOnPanel.x, kOnPanel.y, true}}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return info.param.name; });

// Converting an out-of-range double or a NaN straight to an integer is undefined in C++, so these
// inputs need defined answers: the nearest limit, and 0 for NaN.
TEST(PinDragRounding, HalvesGoAwayFromZeroAndTheRangeSaturates) {
  EXPECT_EQ(round_to_i32(2.5), 3);
  EXPECT_EQ(round_to_i32(-2.5), -3);
  EXPECT_EQ(round_to_i32(1e12), 2147483647);
  EXPECT_EQ(round_to_i32(-1e12), -2147483648);
  EXPECT_EQ(round_to_i32(std::nan("")), 0);
  EXPECT_EQ(round_to_i64(1e300), INT64_MAX);
}

TEST(PinDragGrab, ReadsAnObjectInAnyOrderOrAnArrayOfFourNumbers) {
  struct Case {
    std::string text;
    // In the order w, h, x, y, which is also the array form's order.
    std::optional<std::vector<double>> grab;  // none: refused
  };
  const Case cases[] = {
      {R"({"y": 8, "x": 12.5, "h": 200, "w": 300, "other": "ignored"})", std::vector<double>{300, 200, 12.5, 8}},
      {R"([300, 200, 12.5, 8])", std::vector<double>{300, 200, 12.5, 8}},
      {R"({"w": 300, "h": 200, "x": 12.5})", std::nullopt},
      {R"({"w": 300, "h": 200, "x": 1, "y": 2, "x": 3})", std::nullopt},
      {R"({"w": "300", "h": 200, "x": 1, "y": 2})", std::nullopt},
      {R"([300, 200, 12.5])", std::nullopt},
      {R"([300, 200, 12.5, 8, 1])", std::nullopt},
      {R"("300x200")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto value = json::parse(c.text);
    // Each text must parse, so that a refusal comes from `read_grab` and not from the parser; this
    // includes the object with "x" twice.
    ASSERT_TRUE(value) << c.text;
    const auto grab = read_grab(*value);
    // Stops here on a mismatch, because the comparison below dereferences `c.grab` whenever `grab`
    // has a value.
    ASSERT_EQ(grab.has_value(), c.grab.has_value()) << c.text;
    if (!grab) continue;
    // Exact comparison works because the fractional 12.5 has an exact double form; it also shows
    // that the grab point is not rounded on reading.
    EXPECT_EQ((std::vector<double>{grab->w, grab->h, grab->x, grab->y}), *c.grab) << c.text;
  }
}

}  // namespace
}  // namespace tobri::desktop
