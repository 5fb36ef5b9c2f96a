// The hover watch's rules as tables of pointer samples, with no app: the
// presence levels sent, the aim at the pill that ends user busy, the rest in
// and the push into the top strip over a maximized window, and the approach
// with the wait before the next turn.
#include "desktop/shell/hover_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;

// Window 728 wide; the pill 200 × 36 at 6 from the top: x 264 … 464, bottom
// 42; the panel 680 × 360; the near region y −80 … 440.
const PanelShape kLayout{200, 36, 6, 680, 360, 728};
// The samples start an hour past the clock's zero, so no sample time equals a default-constructed
// Instant.
const fw::Instant kT0 = fw::Instant{} + 1h;

fw::Instant at_ms(int ms) { return kT0 + std::chrono::milliseconds(ms); }

// One rule sees the whole table, so each row depends on the level the rows before it left. The
// rule starts out as active: idle 0 sends nothing. Both limits are inclusive, 120'000 ms for
// "idle" and 300'000 ms for "away"; 200'000 ms sends nothing because the level is still idle.
TEST(HoverRules, PresenceIsSentOnlyWhenItsLevelChanges) {
  struct Sample {
    uint64_t idle_ms;
    std::optional<std::string> sent;
  };
  PresenceRule rule;
  for (const Sample& s : {Sample{0, std::nullopt}, Sample{119'999, std::nullopt}, Sample{120'000, "idle"},
                          Sample{200'000, std::nullopt}, Sample{300'000, "away"}, Sample{900'000, std::nullopt},
                          Sample{10, "active"}, Sample{20, std::nullopt}}) {
    const auto sent = rule.turn(s.idle_ms);
    EXPECT_EQ(sent ? std::optional<std::string>(*sent) : std::nullopt, s.sent) << s.idle_ms;
  }
}

// Two samples: the previous one, then the one judged, `gap` ms later.
struct AimCase {
  const char* what;
  WindowPoint from;
  WindowPoint to;
  // A gap counts above 0 and up to 150 ms. The 151 ms case covers 200 px, about 1.3 px/ms, so it
  // is fast enough and the gap alone refuses it.
  int gap;
  bool busy;
};

// Each case gets a fresh rule. The margin beside the pill is inclusive: 264 − 40 = 224 to 464 + 40
// = 504. A slanted path is extended to y 42: {600, 342} to {560, 242} goes 40 px left per 100 px
// up, so 200 px further up x is 560 − 80 = 480, inside. From {400, 342} to {440, 242} it comes out
// at 440 + 80 = 520, outside.
TEST(HoverRules, AQuickUpwardMoveAimedAtThePillEndsUserBusy) {
  for (const AimCase& c : {
           AimCase{"straight up at 0.8 px/ms", {364, 300}, {364, 220}, 100, false},
           AimCase{"straight up at 0.79 px/ms", {364, 300}, {364, 221}, 100, true},
           AimCase{"downwards", {364, 220}, {364, 300}, 100, true},
           AimCase{"a gap of 150 ms counts", {364, 300}, {364, 180}, 150, false},
           AimCase{"a gap of 151 ms does not", {364, 300}, {364, 100}, 151, true},
           AimCase{"no gap", {364, 300}, {364, 200}, 0, true},
           AimCase{"40 px left of the pill", {224, 300}, {224, 200}, 100, false},
           AimCase{"beyond 40 px left of it", {223.5, 300}, {223.5, 200}, 100, true},
           AimCase{"40 px right of the pill", {504, 300}, {504, 200}, 100, false},
           AimCase{"beyond 40 px right of it", {504.5, 300}, {504.5, 200}, 100, true},
           // The path carried on to the pill's bottom decides, not where the pointer is.
           AimCase{"wide of the pill, heading into it", {600, 342}, {560, 242}, 100, false},
           AimCase{"under the pill, heading out past its side", {400, 342}, {440, 242}, 100, true},
           AimCase{"beside the pill, heading further out", {520, 342}, {560, 242}, 100, true},
           AimCase{"at the pill's height the place decides", {600, 100}, {560, 0}, 100, true},
       }) {
    AimRule rule;
    EXPECT_TRUE(rule.turn(c.from, kLayout, 0, at_ms(0))) << c.what;  // no previous sample: busy
    // The idle time is 0 in both turns, so a false here comes from the aim and not from a lack of
    // input.
    EXPECT_EQ(rule.turn(c.to, kLayout, 0, at_ms(c.gap)), c.busy) << c.what;
  }
}

// The hold counts from the sample that aimed: aimed at 100, user busy is still off at 899 and back
// at 900. Over the pill the hold outlasts the 800 ms, so 2000 is still not busy; y 42 is already
// outside, and by then the time has run out too.
TEST(HoverRules, AnAimHoldsFor800MsOrWhileOverThePillAndBusyNeedsInputInTheLast8s) {
  struct Sample {
    int at;
    WindowPoint p;
    uint64_t idle_ms;
    bool busy;
  };
  // Each named sequence plays on its own rule, so no aim carries over from one to the next.
  const auto play = [](const char* what, std::initializer_list<Sample> samples) {
    AimRule rule;
    for (const Sample& s : samples) EXPECT_EQ(rule.turn(s.p, kLayout, s.idle_ms, at_ms(s.at)), s.busy) << what << " @" << s.at;
  };
  play("away from the pill", {{0, {364, 300}, 0, true},
                              {100, {364, 200}, 100, false},  // aimed
                              {899, {364, 200}, 900, false},
                              {900, {364, 200}, 900, true}});
  play("over the pill", {{0, {364, 300}, 0, true},
                         {100, {364, 200}, 100, false},
                         {250, {364, 20}, 250, false},
                         {2000, {364, 20}, 2000, false},
                         {2100, {364, 42}, 2100, true}});  // below the pill's bottom
  // The pointer stays put, so no aim plays a part: the idle time alone turns busy off at 8'000 ms,
  // and new input turns it on again.
  play("without input", {{0, {364, 300}, 7'999, true}, {100, {364, 300}, 8'000, false}, {200, {364, 300}, 10, true}});
}

struct StripSample {
  int at;
  WindowPoint p;
  // The answer expected for this one sample. It is true on the sample that opens the panel, not
  // for as long as the pointer stays.
  bool expands;
};

// One rule takes the whole sequence, because both the rest and the push are judged against earlier
// samples.
void play_strip(const char* what, bool slim, std::initializer_list<StripSample> samples) {
  StripRule rule;
  for (const StripSample& s : samples) {
    EXPECT_EQ(rule.turn(s.p, kLayout, slim, at_ms(s.at)), s.expands) << what << " @" << s.at;
  }
}

TEST(HoverRules, OverAMaximizedWindowARestOf400MsInTheTopStripExpands) {
  play_strip("slim: the top 3 px", true, {{0, {364, 2}, false}, {399, {364, 0}, false}, {400, {264, 2}, true}});
  play_strip("slim: not below them", true, {{0, {364, 3}, false}, {1000, {364, 3}, false}});
  // The last pixel inside is {463, 41}: the right edge 464 and the bottom 42 are already out,
  // while the left edge 264 is in.
  play_strip("full pill: down to its bottom", false, {{0, {364, 41}, false}, {400, {463, 41}, true}});
  play_strip("not beside the pill", false,
             {{0, {263.5, 10}, false}, {500, {263.5, 10}, false}, {600, {464, 10}, false}, {1100, {464, 10}, false}});
  play_strip("not above the window", false, {{0, {364, -1}, false}, {500, {364, -1}, false}});
  // The rest is counted from the return at 350, so 700 is 350 ms in and 750 completes it. The way
  // back from y 5 to y 1 in 50 ms is far too slow to count as a push.
  play_strip("leaving starts the rest again", true,
             {{0, {364, 1}, false}, {300, {364, 5}, false}, {350, {364, 1}, false}, {700, {364, 1}, false},
              {750, {364, 1}, true}});
  // The new rest begins with the first sample after the expand, at 416 and not at 400: 815 is 399
  // ms in, 816 is 400.
  play_strip("an expand starts the rest again", true,
             {{0, {364, 1}, false}, {400, {364, 1}, true}, {416, {364, 1}, false}, {815, {364, 1}, false},
              {816, {364, 1}, true}});
}

TEST(HoverRules, OverAMaximizedWindowAQuickPushIntoTheTopStripExpandsAtOnce) {
  play_strip("99 px in 16 ms", true, {{0, {364, 100}, false}, {16, {364, 1}, true}});
  play_strip("1.5 px/ms", true, {{0, {364, 25}, false}, {16, {364, 1}, true}});
  play_strip("below 1.5 px/ms", true, {{0, {364, 24}, false}, {16, {364, 1}, false}});
  play_strip("a gap of 149 ms", true, {{0, {364, 300}, false}, {149, {364, 1}, true}});
  play_strip("a gap of 150 ms is too long", true, {{0, {364, 300}, false}, {150, {364, 1}, false}});
  // The strip is entered at 200, after too long a gap. The 40 px in 16 ms that follow would be
  // fast enough, but the pointer is already inside, so the panel waits for the rest to end at 600.
  play_strip("only on entering", false,
             {{0, {364, 300}, false}, {200, {364, 40}, false}, {216, {364, 0}, false}, {600, {364, 0}, true}});
  play_strip("after an expand, the next entry needs a sample before it", true,
             {{0, {364, 1}, false}, {400, {364, 1}, true}, {410, {364, 0}, false}});
}

TEST(HoverRules, TheApproachSendsItsSideOnceAndNullWhenItEndsAndSetsTheWait) {
  struct Sample {
    const char* what;
    WindowPoint p;
    bool expanded;
    bool pinned;
    // With send true, an empty side stands for the null that ends an approach; with send false
    // nothing goes out.
    bool send;
    std::optional<double> side;
    std::chrono::milliseconds wait;
  };
  // The rows share this rule and their order matters: a null is due only if an earlier row began
  // an approach.
  ApproachRule rule;
  // A side is measured from the window's middle, x 364: 90 px to the right gives 0.5, and the far
  // left edge gives −1.0. An expanded panel ends the approach yet keeps the short wait wherever
  // the pointer is; once pinned, the wait goes by the pointer's distance again.
  for (const Sample& s : {
           Sample{"far below", {364 + 90, 441}, false, false, false, std::nullopt, 100ms},
           Sample{"near, right of the pill", {364 + 90, 440 - 1}, false, false, true, 0.5, 16ms},
           Sample{"moving near it", {10, -80}, false, false, false, std::nullopt, 16ms},
           Sample{"the panel expands", {10, -80}, true, false, true, std::nullopt, 16ms},
           Sample{"open, pointer away", {364, 441}, true, false, false, std::nullopt, 16ms},
           Sample{"pinned, pointer away", {364, 441}, true, true, false, std::nullopt, 100ms},
           Sample{"pinned, pointer near", {364, 100}, true, true, false, std::nullopt, 16ms},
           Sample{"collapsed, far left", {0, 0}, false, false, true, -1.0, 16ms},
           Sample{"away above", {0, -81}, false, false, true, std::nullopt, 100ms},
           Sample{"away right", {728, 0}, false, false, false, std::nullopt, 100ms},
       }) {
    const ApproachStep step = rule.turn(s.p, kLayout, s.expanded, s.pinned);
    EXPECT_EQ(step.send, s.send) << s.what;
    EXPECT_EQ(step.side, s.side) << s.what;
    EXPECT_EQ(step.wait, s.wait) << s.what;
  }
  // Hidden while an approach is on: it ends without a null.
  EXPECT_TRUE(rule.turn({364, 0}, kLayout, false, false).send);
  // Without this the far sample below would end the running approach and send a null, as the "away
  // above" row does.
  rule.forget();
  EXPECT_FALSE(rule.turn({364, 600}, kLayout, false, false).send);
}

// The bottoms are exclusive, 42 for the pill and 360 for the panel. The panel is centred in the
// window, so its left edge is (728 − 680) / 2 = 24 and x 23 is outside.
TEST(HoverRules, TheHoverZoneIsThePillWhileCollapsedAndThePanelWhileExpanded) {
  struct Case {
    WindowPoint p;
    bool expanded;
    bool in;
  };
  for (const Case& c : {Case{{364, 41}, false, true}, Case{{364, 42}, false, false}, Case{{263, 10}, false, false},
                        Case{{30, 300}, true, true}, Case{{30, 360}, true, false}, Case{{23, 10}, true, false}}) {
    EXPECT_EQ(in_hover_zone(kLayout, c.expanded, c.p), c.in) << c.p.x << "," << c.p.y << " " << c.expanded;
  }
}

}  // namespace
}  // namespace tobri::desktop
