// The shell's rules on a running headless app with the test clock: the
// panel controller's transitions (hover dwell and leave, peek, pin, focus
// loss, banner, hold), visibility and snooze, the look over maximized
// windows, the values of presence and approach, and the screen watch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/core_state.h"
#include "core/db/testing/fixture.h"
#include "desktop/alarms/alarms.h"
#include "desktop/appearance/appearance.h"
#include "desktop/shell/shell.h"
#include "desktop/testing/plugin_alarms.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/http_client.h"
#include "framework/testing/log_capture.h"
#include "framework/testing/test_env.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;
using fw::testing::RecordingSink;

constexpr int64_t kStart = 1'750'000'000'000;

TEST(ShellRules, TheLookOverMaximizedWindowsReadsItsStoredForms) {
  struct Case {
    const char* stored;
    MaximizedLook look;
  };
  for (const Case& c : {Case{"\"line\"", MaximizedLook::Line}, Case{" {\"pill\": null} ", MaximizedLook::Pill},
                        Case{"\"idle\"", MaximizedLook::Idle}, Case{"line", MaximizedLook::Idle},
                        Case{"{\"line\": 1}", MaximizedLook::Idle}, Case{"\"Line\"", MaximizedLook::Idle},
                        Case{"{\"line\": null, \"pill\": null}", MaximizedLook::Idle}, Case{"", MaximizedLook::Idle}}) {
    EXPECT_EQ(parse_maximized_look(c.stored), c.look) << c.stored;
  }
  EXPECT_EQ(maximized_look_json(MaximizedLook::Line), "\"line\"");
  struct Slim {
    bool covered;
    MaximizedLook look;
    bool busy;
    bool slim;
  };
  for (const Slim& c : {Slim{false, MaximizedLook::Line, true, false}, Slim{true, MaximizedLook::Line, false, true},
                        Slim{true, MaximizedLook::Idle, true, true}, Slim{true, MaximizedLook::Idle, false, false},
                        Slim{true, MaximizedLook::Pill, true, false}}) {
    EXPECT_EQ(slim_rule(c.covered, c.look, c.busy), c.slim);
  }
  for (const char* text : {"True", "1", " true", "true ", "TRUE", ""}) EXPECT_FALSE(stored_hidden(std::string(text)));
  EXPECT_TRUE(stored_hidden(std::string("true")));
  EXPECT_FALSE(stored_hidden(std::nullopt));
}

TEST(ShellRules, PresenceApproachAndCursorSideValues) {
  EXPECT_STREQ(presence_level(119'999), "active");
  EXPECT_STREQ(presence_level(120'000), "idle");
  EXPECT_STREQ(presence_level(299'999), "idle");
  EXPECT_STREQ(presence_level(300'000), "away");
  const PanelShape l{200, 36, 6, 680, 360, 728};
  EXPECT_EQ(approach_value(l, 364), 0);
  EXPECT_EQ(approach_value(l, 364 + 90), 0.5);
  EXPECT_EQ(approach_value(l, 2000), 1);
  EXPECT_EQ(approach_value(l, -500), -1);
  EXPECT_EQ(cursor_side(300, 150 + 300), 0.5);
  EXPECT_EQ(cursor_side(300, 900), 1);  // 1.25 clamped
  EXPECT_EQ(cursor_side(300, 150), 0);
  const ZoneRect pill = pill_zone(l);
  EXPECT_EQ(pill.left, 264);
  EXPECT_EQ(pill.right, 464);
  EXPECT_EQ(pill.bottom, 42);
  EXPECT_TRUE(pill.holds(264, 0));
  EXPECT_FALSE(pill.holds(464, 0));
  EXPECT_FALSE(pill.holds(300, 42));
  EXPECT_EQ(panel_zone(l).left, 24);
  EXPECT_EQ(near_zone(l).top, -80);
  EXPECT_EQ(near_zone(l).bottom, 440);
}

// The shell set up as the app does it, on a headless backend with the test
// clock and a real store; the test's client runs on another thread.
class ShellApp : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::headless::HeadlessOptions options;
    fw::Monitor m;
    m.id = "headless-0";
    m.name = "Headless";
    m.bounds = fw::Rect{0, 0, 1920, 1080};
    m.work_area = m.bounds;
    m.primary = true;
    options.monitors = {m};
    auto backend = std::make_unique<fw::headless::HeadlessBackend>(options);
    backend_ = backend.get();
    fw::Builder builder(std::move(backend));
    builder.time_source(time_);
    builder.on_window_event(on_main_window_event);
    auto built = std::move(builder).build(fw::testing::TestEnv::config());
    ASSERT_TRUE(built) << built.error().message;
    app_ = std::move(built).value();
    std::filesystem::create_directories(env_.dir() / "data");
    auto opened = core::open_core(env_.dir() / "data", time_);
    ASSERT_TRUE(opened) << opened.error().debug();
    core_ = opened->core;
    app().manage(core_);
    app().listen(kShellChangedEvent, [this](const Json& payload) { record("changed", payload); });
    app().listen(kPresenceEvent, [this](const Json& payload) { record("presence", payload); });
    app().listen(kApproachEvent, [this](const Json& payload) { record("approach", payload); });
  }

  fw::AppHandle app() const { return app_->handle(); }

  // An alarm of plug-in pal rings in the panel, or stops ringing, and the
  // ringing state follows the store.
  void ring_in_panel(bool ringing) {
    if (ringing) {
      testing::write_pal_alarms(env_.dir() / "data", "Pal", time_->now_ms(), {{"ring", "ring"}});
      ASSERT_TRUE(core_->alarms.tick_alarms()->wrote);
    } else {
      ASSERT_TRUE(core_->alarms.complete_plugin_alarm("pal", "ring", false));
    }
    sync_ringing_alarms(app(), core_);
  }

  // Sets the shell up on the main thread, then runs `client` on another.
  void run(const std::function<void()>& client, const std::function<void()>& before = {}) {
    std::jthread worker;
    app_->run([&](const fw::AppHandle& handle, const fw::RunEvent& event) {
      if (event.kind != fw::RunEvent::Kind::Ready) return;
      fw::AppHandle h = handle;
      if (before) before();
      publish_shell_states(h, core_);
      ASSERT_TRUE(publish_appearance(h, core_));
      auto rows = register_shell(h, core_);
      ASSERT_TRUE(rows);
      table_ = std::make_shared<CommandTable>(*rows);
      worker = std::jthread([&client, handle] {
        client();
        (void)handle.run_on_main([handle] { handle.exit(0); });
      });
    });
  }

  void record(const std::string& kind, const Json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back(Json{{kind, payload}});
  }
  std::vector<Json> take_events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

  RecordingSink::Answer call(const std::string& command, Json args = Json::object()) {
    auto sink = std::make_shared<RecordingSink>();
    auto table = table_;
    auto invoke = std::make_shared<fw::Invoke>(fw::Invoke{command, std::move(args), "main", fw::Reply(sink)});
    EXPECT_TRUE(app().run_on_main([table, invoke, handle = app()] { dispatch_command(*table, handle, *invoke); }));
    return sink->wait();
  }

  fw::testing::HttpAnswer control(const std::string& method, const std::string& target, const Json& body = nullptr) {
    std::ifstream in(backend_->control_file());
    const auto token = Json::parse(in, nullptr, false)["token"].get<std::string>();
    return fw::testing::send_request(backend_->port(), method, "127.0.0.1:" + std::to_string(backend_->port()),
                                     target, {{"Authorization", "Bearer " + token}},
                                     body.is_null() ? std::string() : body.dump());
  }

  // Moves the clock on; the runs due on the way and their main-thread work are done.
  void advance(std::chrono::milliseconds by) {
    time_->advance(by);
    (void)app().window("main")->state();  // runs on the main thread after what is queued there
  }

  fw::WindowState main_state() { return *app().window("main")->state(); }
  ShellController& controller() { return *app().try_state<ShellController>(); }
  Visibility& visibility() { return *app().try_state<Visibility>(); }
  PanelRecord panel() { return controller().snapshot(); }
  fw::Instant now() const { return time_->monotonic(); }

  // A point of window `main` in logical pixels, as the pointer's position.
  void point_at(double x, double y) {
    const auto g = app().try_state<GeometryCache>()->get();
    ASSERT_TRUE(g.known);
    ASSERT_EQ(control("POST", "/control/desktop/pointer",
                      Json{{"x", static_cast<int>(g.x + x * g.scale_factor)}, {"y", static_cast<int>(g.y + y * g.scale_factor)}})
                  .status,
              200);
  }
  fw::Instant ms_after(fw::Instant at, int ms) const { return at + std::chrono::milliseconds(ms); }
  PanelShape layout() {
    return panel_shape(app().try_state<Appearance>()->resolved().layout);
  }

  fw::testing::TestEnv env_;
  std::shared_ptr<fw::TestTime> time_ = std::make_shared<fw::TestTime>(kStart);
  fw::headless::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<fw::App> app_;
  std::shared_ptr<core::Core> core_;
  std::shared_ptr<CommandTable> table_;
  std::mutex mutex_;
  std::vector<Json> events_;
};

TEST_F(ShellApp, TheSetUpShowsACollapsedPillAtTheTopCentre) {
  run([&] {
    const auto state = main_state();
    EXPECT_TRUE(state.visible);
    EXPECT_TRUE(state.click_through);
    EXPECT_FALSE(state.focused);
    EXPECT_EQ(state.position.x, 596);
    EXPECT_EQ(state.position.y, 0);
    EXPECT_EQ(call("shell_get_state").value.dump(), "{\"expanded\":false,\"pinned\":false,\"slim\":false}");
    EXPECT_EQ(call("shell_get_maximized_look").value, "idle");
    // Pinning a collapsed panel changes nothing.
    EXPECT_EQ(call("shell_pin").value, nullptr);
    EXPECT_FALSE(panel().expanded);
    EXPECT_TRUE(take_events().empty());
  });
}

TEST_F(ShellApp, HoverDwellAndLeaveFollowTheirTimesUnlessPinnedPeekingOrHeld) {
  run([&] {
    ShellController& c = controller();
    const fw::Instant t = now();
    struct Sample {
      int at;
      bool in_zone;
      bool expanded;
    };
    // Resting on the pill: 89 ms is not enough, 90 ms is.
    for (const Sample& s : {Sample{0, true, false}, Sample{89, true, false}, Sample{90, true, true}}) {
      hover_tick(c, s.in_zone, ms_after(t, s.at));
      EXPECT_EQ(panel().expanded, s.expanded) << s.at;
    }
    EXPECT_TRUE(panel().panel_hovered);
    advance(0ms);
    EXPECT_FALSE(main_state().click_through);
    // Away for 299 ms and back keeps it; 300 ms away collapses it.
    for (const Sample& s : {Sample{100, false, true}, Sample{399, false, true}, Sample{399, true, true},
                            Sample{400, false, true}, Sample{699, false, true}, Sample{700, false, false}}) {
      hover_tick(c, s.in_zone, ms_after(t, s.at));
      EXPECT_EQ(panel().expanded, s.expanded) << s.at;
    }
    advance(0ms);
    // The pages heard of the expand and the collapse, and the window took
    // input only while the panel was open and hovered.
    EXPECT_EQ(take_events(), (std::vector<Json>{Json::parse(R"({"changed":{"expanded":true,"pinned":false,"slim":false}})"),
                                                Json::parse(R"({"changed":{"expanded":false,"pinned":false,"slim":false}})")}));
    EXPECT_TRUE(main_state().click_through);

    // Pinned: leaving never collapses.
    set_shell_state(c, kExpandedPinned);
    hover_tick(c, false, ms_after(t, 1000));
    hover_tick(c, false, ms_after(t, 5000));
    EXPECT_TRUE(panel().expanded);
    // Held: the leave rule waits, and starts again on the next sample.
    set_shell_state(c, kExpanded);
    c.hold.store(1);
    hover_tick(c, false, ms_after(t, 6000));
    hover_tick(c, false, ms_after(t, 6300));
    EXPECT_TRUE(panel().expanded);
    c.hold.store(0);
    hover_tick(c, false, ms_after(t, 6301));
    hover_tick(c, false, ms_after(t, 6600));
    EXPECT_TRUE(panel().expanded);
    hover_tick(c, false, ms_after(t, 6601));
    EXPECT_FALSE(panel().expanded);
  });
}

TEST_F(ShellApp, APeekLastsTwoAndAHalfSecondsFromTheLastRequest) {
  run([&] {
    EXPECT_EQ(call("shell_peek").value, nullptr);
    EXPECT_TRUE(panel().expanded);
    advance(2000ms);
    peek_shell(controller());  // extends to 4.5 s
    advance(2499ms);
    EXPECT_TRUE(panel().expanded);
    advance(1ms);
    EXPECT_FALSE(panel().expanded);

    // A pin cancels the peek; a peek of a pinned panel does nothing.
    peek_shell(controller());
    EXPECT_EQ(call("shell_pin").value, nullptr);
    advance(3000ms);
    EXPECT_TRUE(panel().pinned);
    take_events();
    peek_shell(controller());
    EXPECT_TRUE(take_events().empty());

    // Hovered when the deadline passes: it stays open.
    EXPECT_EQ(call("shell_collapse").value, nullptr);
    point_at(layout().window_width / 2, 100);
    peek_shell(controller());
    advance(2500ms);
    EXPECT_TRUE(panel().panel_hovered);
    EXPECT_TRUE(panel().expanded);
    EXPECT_FALSE(panel().peek_deadline.has_value());

    // Held: it stays open too.
    point_at(0, 1000);
    EXPECT_EQ(call("shell_collapse").value, nullptr);
    peek_shell(controller());
    controller().hold.store(1);
    advance(2500ms);
    EXPECT_TRUE(panel().expanded);
    controller().hold.store(0);
  });
}

TEST_F(ShellApp, APinnedPanelCollapsesWhenWindowMainLosesTheFocusUnlessHeld) {
  run([&] {
    ASSERT_EQ(control("POST", "/control/desktop/windows",
                      Json{{"windows", {{{"id", 5}, {"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}, {"pid", 77}}}}})
                  .status,
              200);
    ASSERT_EQ(control("POST", "/control/desktop/foreground", Json{{"id", 5}}).status, 200);
    set_shell_state(controller(), kExpandedPinned);
    advance(0ms);
    EXPECT_TRUE(main_state().focused);
    EXPECT_EQ(panel().remembered_foreground, std::optional<fw::NativeWindowId>(5));
    // Collapsing while the panel has the foreground returns it to window 5.
    EXPECT_EQ(call("shell_collapse").value, nullptr);
    advance(0ms);
    EXPECT_EQ(control("GET", "/control/desktop").json()["foreground"], 5);

    set_shell_state(controller(), kExpandedPinned);
    advance(0ms);
    controller().hold.store(1);
    ASSERT_EQ(control("POST", "/control/desktop/foreground", Json{{"id", 5}}).status, 200);
    EXPECT_TRUE(panel().pinned);
    controller().hold.store(0);
    set_shell_state(controller(), kExpanded);
    advance(0ms);
    set_shell_state(controller(), kExpandedPinned);
    advance(0ms);
    ASSERT_EQ(control("POST", "/control/desktop/foreground", Json{{"id", 5}}).status, 200);
    EXPECT_FALSE(panel().expanded);
  });
}

TEST_F(ShellApp, ABannerMakesTheCollapsedPillTakeInputOnlyWhileHovered) {
  run([&] {
    EXPECT_EQ(call("shell_set_banner", {{"width", 300}, {"height", 80}}).value, nullptr);
    EXPECT_TRUE(panel().banner_size.has_value());
    const PanelShape l = layout();
    point_at(l.window_width / 2, 60);
    advance(300ms);
    EXPECT_TRUE(panel().banner_hovered);
    EXPECT_FALSE(main_state().click_through);
    EXPECT_FALSE(panel().expanded);  // no hover dwell while a banner shows
    EXPECT_EQ(call("shell_set_banner", {{"width", 300}, {"height", nullptr}}).value, nullptr);
    advance(0ms);
    EXPECT_FALSE(panel().banner_size.has_value());
    EXPECT_FALSE(panel().banner_hovered);
    EXPECT_TRUE(main_state().click_through);
    EXPECT_FALSE(call("shell_set_banner", {{"width", "wide"}}).ok);
  });
}

TEST_F(ShellApp, ThePointerOnThePillExpandsItAndLeavingCollapsesIt) {
  run([&] {
    const PanelShape l = layout();
    point_at(l.window_width / 2, 10);
    advance(100ms);  // the watch's next turn finds the pointer on the pill
    EXPECT_FALSE(panel().expanded);
    advance(100ms);
    EXPECT_TRUE(panel().expanded);
    EXPECT_FALSE(main_state().click_through);
    point_at(l.window_width / 2, l.panel_height + 200);
    advance(250ms);
    EXPECT_TRUE(panel().expanded);
    advance(100ms);
    EXPECT_FALSE(panel().expanded);
    EXPECT_TRUE(main_state().click_through);
    const auto events = take_events();
    EXPECT_NE(std::find(events.begin(), events.end(), Json{{"approach", 0}}), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), Json{{"approach", nullptr}}), events.end());
  });
}

// A turn of the hover watch asks the desktop once, for the pointer and the
// idle time together; while the pointer stays still and nothing else moves,
// its turns change nothing, send nothing and ask nothing more.
TEST_F(ShellApp, AStillPointersTurnsAskTheDesktopOnceAndChangeNothing) {
  run([&] {
    const PanelShape l = layout();
    struct Case {
      const char* what;
      double x, y;
      bool expanded;
      std::chrono::milliseconds turn;
    };
    for (const Case& c : {Case{"far from the collapsed pill", 5, l.panel_height + 300, false, 100ms},
                          Case{"resting on the open panel", l.window_width / 2, 10, true, 16ms}}) {
      point_at(c.x, c.y);
      advance(1000ms);  // the dwell, the apply, the approach
      // Until the shape's frames, which follow the page's spring on the main
      // thread, have stopped touching the record.
      uint64_t revision = controller().revision();
      for (int i = 0; i < 100; ++i) {
        advance(100ms);
        const uint64_t now_at = controller().revision();
        if (now_at == revision) break;
        revision = now_at;
      }
      ASSERT_EQ(panel().expanded, c.expanded) << c.what;
      take_events();
      const auto reads = backend_->desktop_reads();
      const int turns = 20;
      advance(c.turn * turns);
      const auto after = backend_->desktop_reads();
      EXPECT_EQ(after.input_sample - reads.input_sample, uint64_t(turns)) << c.what;
      EXPECT_EQ(after.pointer, reads.pointer) << c.what;
      EXPECT_EQ(after.idle, reads.idle) << c.what;
      EXPECT_EQ(after.foreground, reads.foreground) << c.what;
      EXPECT_EQ(controller().revision(), revision) << c.what;
      EXPECT_EQ(take_events(), std::vector<Json>{}) << c.what;
      EXPECT_EQ(panel().expanded, c.expanded) << c.what;
    }
  });
}

// The rules that elapse with time alone fire with the pointer still: the rest
// on the pill expands it after 90 ms, leaving collapses the open panel after
// 300 ms, and a leave held open starts its count again and collapses once
// the hold ends.
TEST_F(ShellApp, TheDwellAndTheLeaveFireWithAStillPointer) {
  run([&] {
    const PanelShape l = layout();
    point_at(5, l.panel_height + 300);
    advance(1000ms);
    point_at(l.window_width / 2, 10);  // on the pill, from now on still
    int waited = 0;
    while (!panel().expanded && waited < 1000) {
      advance(16ms);
      waited += 16;
    }
    // The first turn that finds it starts the dwell (within 100 ms); 90 ms later it expands.
    EXPECT_TRUE(panel().expanded);
    EXPECT_GE(waited, 90);
    EXPECT_LE(waited, 100 + 90 + 2 * 16);  // counted in steps of 16 ms

    point_at(5, l.panel_height + 300);  // away, from now on still
    advance(16ms);                      // the leave count starts
    advance(16ms * 18);                 // 288 ms
    EXPECT_TRUE(panel().expanded);
    advance(16ms * 2);
    EXPECT_FALSE(panel().expanded);

    // Held open: the leave count ends without collapsing and starts again.
    point_at(l.window_width / 2, 10);
    advance(1000ms);
    ASSERT_TRUE(panel().expanded);
    controller().hold.fetch_add(1);
    point_at(5, l.panel_height + 300);
    advance(1000ms);
    EXPECT_TRUE(panel().expanded);
    controller().hold.fetch_sub(1);
    advance(320ms);
    EXPECT_FALSE(panel().expanded);
  });
}

TEST_F(ShellApp, PresenceIsSentWhenItsLevelChanges) {
  run([&] {
    advance(119'900ms);
    take_events();
    advance(200ms);
    EXPECT_EQ(take_events(), (std::vector<Json>{Json{{"presence", "idle"}}}));
    advance(180'000ms);
    EXPECT_EQ(take_events(), (std::vector<Json>{Json{{"presence", "away"}}}));
    point_at(0, 500);
    advance(100ms);
    EXPECT_EQ(take_events(), (std::vector<Json>{Json{{"presence", "active"}}}));
  });
}

TEST_F(ShellApp, HideStoresTheFlagAndSnoozeEndsAfterTenMinutesOfTheNewest) {
  run([&] {
    set_shell_state(controller(), kExpandedPinned);
    EXPECT_EQ(call("shell_hide").value, nullptr);
    advance(0ms);
    EXPECT_FALSE(main_state().visible);
    EXPECT_FALSE(panel().expanded);
    EXPECT_EQ(core_->settings.get(kHiddenKey)->value_or(""), "true");
    // The panel peeks not while hidden.
    call("shell_peek");
    EXPECT_FALSE(panel().expanded);
    end_snooze(app());
    advance(0ms);
    EXPECT_TRUE(main_state().visible);
    EXPECT_TRUE(panel().pinned);
    EXPECT_EQ(core_->settings.get(kHiddenKey)->value_or(""), "false");

    EXPECT_EQ(call("shell_snooze").value, nullptr);
    advance(0ms);
    EXPECT_FALSE(main_state().visible);
    EXPECT_FALSE(panel().expanded);
    advance(300s);
    snooze_shell(visibility());  // the newest snooze decides
    advance(300s);
    EXPECT_FALSE(main_state().visible);
    advance(299'999ms);
    EXPECT_FALSE(main_state().visible);
    advance(1ms);
    EXPECT_TRUE(main_state().visible);
    EXPECT_FALSE(visibility().snoozed.load());

    // An alarm ringing in the panel shows it while snoozed; when it stops the
    // panel collapses and hides again.
    snooze_shell(visibility());
    advance(0ms);
    ring_in_panel(true);
    advance(0ms);
    EXPECT_TRUE(main_state().visible);
    set_shell_state(controller(), kExpanded);
    ring_in_panel(false);
    advance(0ms);
    EXPECT_FALSE(main_state().visible);
    EXPECT_FALSE(panel().expanded);
  });
}

// Whether an alarm rings in the panel belongs to the app it rings in: a
// later app of the same process, hidden by the user, stays hidden.
TEST_F(ShellApp, AnAlarmRingingInOneAppLeavesTheNextAppOfTheProcessHidden) {
  run([&] {
    ring_in_panel(true);
    advance(0ms);
    EXPECT_TRUE(main_state().visible);
  });
  fw::Builder builder(fw::make_headless_backend());
  auto next = std::move(builder).build(fw::testing::TestEnv::config());
  ASSERT_TRUE(next) << next.error().message;
  const fw::AppHandle handle = (*next)->handle();
  const Visibility hidden(handle, core_, std::make_shared<ShellController>(handle), true);
  EXPECT_TRUE(visibility_is_hidden(hidden));
}

TEST_F(ShellApp, AFullScreenWindowHidesTheCollapsedPillAndAMaximizedOneMakesItSlim) {
  run([&] {
    ASSERT_EQ(call("shell_set_maximized_look", {{"look", "line"}}).ok, true);
    EXPECT_EQ(call("shell_get_maximized_look").value, "line");
    EXPECT_EQ(core_->settings.get(kMaximizedLookKey)->value_or(""), "\"line\"");
    EXPECT_FALSE(call("shell_set_maximized_look", {{"look", "thin"}}).ok);

    const Json full{{"windows", {{{"id", 9}, {"class", "mpv"}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080},
                                  {"pid", 77}, {"resizable", false}}}}};
    ASSERT_EQ(control("POST", "/control/desktop/windows", full).status, 200);
    advance(750ms);
    EXPECT_FALSE(main_state().visible);
    // Open, it shows over the full-screen window; collapsed it hides again.
    set_shell_state(controller(), kExpanded);
    advance(0ms);
    EXPECT_TRUE(main_state().visible);
    set_shell_state(controller(), kCollapsed);
    advance(0ms);
    EXPECT_FALSE(main_state().visible);

    take_events();
    const Json maximized{{"windows", {{{"id", 9}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1040},
                                       {"pid", 77}, {"maximized", true}}}}};
    ASSERT_EQ(control("POST", "/control/desktop/windows", maximized).status, 200);
    advance(750ms);
    EXPECT_TRUE(main_state().visible);
    EXPECT_TRUE(panel().slim);
    EXPECT_EQ(take_events(), std::vector<Json>{Json::parse(R"({"changed":{"expanded":false,"pinned":false,"slim":true}})")});
    ASSERT_EQ(call("shell_set_maximized_look", {{"look", "pill"}}).ok, true);
    advance(0ms);
    EXPECT_FALSE(panel().slim);
    EXPECT_EQ(take_events(), std::vector<Json>{Json::parse(R"({"changed":{"expanded":false,"pinned":false,"slim":false}})")});
  });
}

TEST_F(ShellApp, OverAMaximizedWindowOnlyARestInTheTopStripOrAQuickPushExpands) {
  run([&] {
    ASSERT_EQ(call("shell_set_maximized_look", {{"look", "line"}}).ok, true);
    const Json maximized{{"windows", {{{"id", 9}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1040},
                                       {"pid", 77}, {"maximized", true}}}}};
    ASSERT_EQ(control("POST", "/control/desktop/windows", maximized).status, 200);
    advance(750ms);
    ASSERT_TRUE(panel().slim);
    const double mid = layout().window_width / 2;

    // Resting on the pill below the 3 px strip does nothing.
    point_at(mid, 10);
    advance(1000ms);
    EXPECT_FALSE(panel().expanded);
    // A slow move into the strip needs 400 ms there.
    point_at(mid, 4);
    advance(100ms);
    point_at(mid, 2);
    advance(399ms);
    EXPECT_FALSE(panel().expanded);
    advance(32ms);
    EXPECT_TRUE(panel().expanded);

    // A quick push (99 px in one 16 ms turn) expands on the first sample inside.
    EXPECT_EQ(call("shell_collapse").value, nullptr);
    point_at(mid, 100);
    advance(100ms);
    EXPECT_FALSE(panel().expanded);
    point_at(mid, 1);
    advance(16ms);
    EXPECT_TRUE(panel().expanded);
  });
}

TEST_F(ShellApp, TheScreenWatchRePlacesThePanelWhenTheDisplaysChange) {
  fw::testing::LogCapture log;
  run([&] {
    const Json monitors{{"monitors",
                         {{{"id", "headless-1"}, {"x", 0}, {"y", 0}, {"width", 1280}, {"height", 1024}, {"primary", true}},
                          {{"id", "headless-2"}, {"x", 1280}, {"y", 0}, {"width", 2560}, {"height", 1440}, {"scale", 2},
                           {"workArea", {{"x", 1280}, {"y", 40}, {"width", 2560}, {"height", 1400}}}}}}};
    ASSERT_EQ(call("shell_set_monitor", {{"id", "headless-2"}}).value, nullptr);
    EXPECT_EQ(main_state().position.x, 596);  // not connected yet: the primary
    ASSERT_EQ(control("POST", "/control/monitors", monitors).status, 200);
    advance(750ms);
    EXPECT_TRUE(log.has("tobri_desktop_lib::shell::screen_watch", "INFO",
                        "display configuration changed; re-placing tobri"))
        << log.text();
    EXPECT_EQ(main_state().position.x, 1280 + (2560 - 1456) / 2);
    EXPECT_EQ(main_state().position.y, 40);
    EXPECT_EQ(call("shell_list_monitors").value.dump(),
              "{\"monitors\":[{\"id\":\"headless-1\",\"label\":\"Display 1 \u2014 1280\u00d71024\",\"primary\":true},"
              "{\"id\":\"headless-2\",\"label\":\"Display 2 \u2014 2560\u00d71440\",\"primary\":false}],"
              "\"selected\":\"headless-2\"}");
    EXPECT_EQ(app().try_state<Appearance>()->current_display_id(), std::optional<std::string>("headless-2"));

    // No id: back to the primary display, and nothing chosen.
    ASSERT_EQ(call("shell_set_monitor", {{"id", nullptr}}).value, nullptr);
    EXPECT_EQ(main_state().position.x, (1280 - main_state().size.width) / 2);
    EXPECT_EQ(main_state().position.y, 0);
    EXPECT_EQ(call("shell_list_monitors").value["selected"], nullptr);
  });
}

}  // namespace
}  // namespace tobri::desktop
