// The desktop around the app on the headless backend: a pointer path timed on
// the app's clock, the idle time, the window stack with the app's own windows
// on top, and the foreground moving between the app and other programs.
#include <unistd.h>

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "framework/headless/testing/control_client.h"

namespace tobri::fw {
namespace {

using headless::testing::HeadlessApp;
using std::chrono::milliseconds;

// Checks the headless desktop from both sides: bodies go to the /control/desktop routes, and the
// result is read from the reply and through the app's own handle. Each test starts its own
// HeadlessApp and works inside run_with_client, so no script carries over between tests. The first
// test passes in a TestTime starting at this value and advances it over the control route, which
// makes idle times exact; the others set no time source.
constexpr int64_t kDesktopWall = 1'700'000'000'000;

// `extra` is merged last, so its keys add to the fixed ones or override them.
Json window(uint64_t id, int32_t x, uint32_t width, Json extra = Json::object()) {
  Json w{{"id", id}, {"x", x}, {"y", 0}, {"width", width}, {"height", 900}, {"pid", 4242}};
  w.update(extra);
  return w;
}

TEST(DesktopRouteTest, APointerPathAndTheIdleTimeFollowTheAppsClock) {
  auto time = std::make_shared<TestTime>(kDesktopWall);
  HeadlessApp h([&](Builder& builder) { builder.time_source(time); });
  h.run_with_client([&](const AppHandle& app) {
    EXPECT_EQ(app.pointer()->position.x, 0);
    ASSERT_EQ(h.control("POST", "/control/clock/advance", Json{{"ms", 5000}}).status, 200);
    EXPECT_EQ(*app.idle_ms(), 5000u);

    // The offsets run from the moment the path is set, not from one step to the next: the second
    // step comes 90 ms in and the third 300 ms in.
    const Json path{{"path",
                     {{{"afterMs", 0}, {"x", 10}, {"y", 20}},
                      {{"afterMs", 90}, {"x", 30}, {"y", 40}, {"primaryDown", true}},
                      {{"afterMs", 300}, {"x", -5}, {"y", 7}}}}};
    const auto set = h.control("POST", "/control/desktop/pointer", path);
    ASSERT_EQ(set.status, 200) << set.body;
    // The step at 0 ms is already in force when the reply is built, so the position is new and the
    // idle time is 0.
    EXPECT_EQ(set.json()["pointer"], (Json{{"x", 10}, {"y", 20}, {"primaryDown", false}}));
    EXPECT_EQ(set.json()["idleMs"], 0);

    struct Step {
      int64_t advance;
      int32_t x;
      bool down;
      uint64_t idle;
    };
    // The advances add up to 89, 90, 240, 300 and 1300 ms after the path was set. At 89 the first
    // step still holds; at 90 the second takes over and idle falls to 0; at 240 idle is 150; at
    // 300 the third step comes, which leaves out primaryDown and so releases the button.
    for (const Step& s : {Step{89, 10, false, 89}, Step{1, 30, true, 0}, Step{150, 30, true, 150},
                          Step{60, -5, false, 0}, Step{1000, -5, false, 1000}}) {
      ASSERT_EQ(h.control("POST", "/control/clock/advance", Json{{"ms", s.advance}}).status, 200);
      const auto at = app.pointer();
      ASSERT_TRUE(at);
      EXPECT_EQ(at->position.x, s.x) << s.advance;
      EXPECT_EQ(at->primary_down, s.down) << s.advance;
      EXPECT_EQ(*app.idle_ms(), s.idle) << s.advance;
    }

    // Longer than the 6300 ms the test clock has advanced, so the last input now lies before the
    // app's start, and the path's steps, being later, must no longer count.
    EXPECT_EQ(h.control("POST", "/control/desktop/idle", Json{{"ms", 130000}}).json()["idleMs"], 130000);
    EXPECT_EQ(*app.idle_ms(), 130000u);
    // A single position is input now.
    EXPECT_EQ(h.control("POST", "/control/desktop/pointer", Json{{"x", 1}, {"y", 2}}).json()["idleMs"], 0);
  });
}

TEST(DesktopRouteTest, OnTheRealClocksTheIdleTimeCountsFromTheStart) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    // Since the start, not since the machine's: far below a minute here.
    EXPECT_LT(*app.idle_ms(), 60'000u);
  });
}

TEST(DesktopRouteTest, BodiesOfAnotherFormAreRefused) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle&) {
    // In order: no position, a fraction, a number for a flag, an empty path, steps out of time
    // order, a negative time, a window without a frame, window id 0 and an id given as text.
    const std::pair<const char*, Json> refused[] = {
        {"/control/desktop/pointer", Json::object()},
        {"/control/desktop/pointer", Json{{"x", 1.5}, {"y", 2}}},
        {"/control/desktop/pointer", Json{{"x", 1}, {"y", 2}, {"primaryDown", 1}}},
        {"/control/desktop/pointer", Json{{"path", Json::array()}}},
        {"/control/desktop/pointer",
         Json{{"path", {{{"afterMs", 10}, {"x", 1}, {"y", 1}}, {{"afterMs", 5}, {"x", 1}, {"y", 1}}}}}},
        {"/control/desktop/idle", Json{{"ms", -1}}},
        {"/control/desktop/windows", Json{{"windows", {Json{{"id", 1}}}}}},
        {"/control/desktop/windows", Json{{"windows", {window(0, 0, 10)}}}},
        {"/control/desktop/foreground", Json{{"id", "7"}}},
    };
    for (const auto& [route, body] : refused) {
      EXPECT_EQ(h.control("POST", route, body).status, 400) << route << " " << body.dump();
    }
    // Well formed, but the stack is empty and holds no window 99, so the answer is not found
    // rather than bad request.
    EXPECT_EQ(h.control("POST", "/control/desktop/foreground", Json{{"id", 99}}).status, 404);
  });
}

TEST(DesktopRouteTest, TheStackPutsTheAppsShownWindowsOnTopAndTheForegroundMovesBetweenPrograms) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    const Json stack{{"windows",
                      {window(7, 0, 1920, {{"class", "mpv"}, {"fullScreen", true}}),
                       window(8, 100, 800, {{"maximized", true}, {"tool", true}, {"cloaked", true}})}}};
    const auto set = h.control("POST", "/control/desktop/windows", stack);
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(set.json()["windows"][0]["class"], "mpv");
    // The body left out resizable, so the reply shows the default.
    EXPECT_EQ(set.json()["windows"][1]["resizable"], true);

    WindowOptions o;
    o.label = "main";
    o.always_on_top = true;
    ASSERT_TRUE(app.create_window(o));
    WindowOptions hidden;
    hidden.label = "hidden";
    hidden.visible = false;
    ASSERT_TRUE(app.create_window(hidden));
    const auto windows = app.desktop_windows();
    ASSERT_TRUE(windows);
    // These are main, 7 and 8; the hidden window is not listed.
    ASSERT_EQ(windows->size(), 3u);
    EXPECT_EQ((*windows)[0].pid, static_cast<int64_t>(::getpid()));
    EXPECT_EQ((*windows)[1].id, 7u);
    EXPECT_TRUE((*windows)[1].full_screen);
    EXPECT_TRUE((*windows)[2].tool && (*windows)[2].cloaked && (*windows)[2].maximized);
    const NativeWindowId own = (*windows)[0].id;

    // main was created focused: the app holds the foreground.
    EXPECT_EQ((*app.foreground_window())->pid, static_cast<int64_t>(::getpid()));
    const auto moved = h.control("POST", "/control/desktop/foreground", Json{{"id", 7}});
    ASSERT_EQ(moved.status, 200) << moved.body;
    EXPECT_EQ(moved.json()["foreground"], 7);
    EXPECT_EQ((*app.foreground_window())->id, 7u);
    // The other program's window took the foreground, so main lost its focus.
    EXPECT_FALSE(app.window("main")->state()->focused);

    // The app gives the foreground back to its own window, and to the other one.
    // Activation moves the focus on the main thread; a window query waits for it.
    ASSERT_TRUE(app.activate_window(own));
    EXPECT_TRUE(app.window("main")->state()->focused);
    ASSERT_TRUE(app.activate_window(8));
    EXPECT_FALSE(app.window("main")->state()->focused);
    EXPECT_EQ((*app.foreground_window())->id, 8u);
    EXPECT_FALSE(app.activate_window(99));

    // A stack without the foreground window clears it.
    ASSERT_EQ(h.control("POST", "/control/desktop/windows", Json{{"windows", Json::array()}}).status, 200);
    // The star unwraps the query's result; what is checked is the optional inside, which holds no
    // window.
    EXPECT_FALSE(*app.foreground_window());
    EXPECT_EQ(h.control("GET", "/control/desktop").json()["foreground"], nullptr);
  });
}

}  // namespace
}  // namespace tobri::fw
