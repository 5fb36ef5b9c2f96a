// Windows closed from outside the app, over the bridge and the control
// interface of the built binary on the test clock: a close request as a
// window manager sends it (Alt+F4, its close button) and a destroy by another
// program (xdotool windowclose), on window `main`, a pinned widget's window,
// the settings window and the break overlay. While other windows are open
// the app lives on; window `main` and the pin refuse the close and come back
// after a destroy; the settings window and the overlay close. Window `main`
// alone destroyed comes back; closed, it is the last window's close, and the
// app quits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>

#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class WindowsClosedFromOutside : public ::testing::Test {
 protected:
  void SetUp() override { app_ = std::make_unique<testing::RunningApp>(testing::kTestClockEnv); }

  json window(const std::string& label) {
    const json state = app_->control("GET", "/control/state").json();
    for (const auto& w : state["windows"]) {
      if (w["label"] == label) return w;
    }
    return nullptr;
  }
  // The page of window `main` as it is now (a window made again has a new secret).
  testing::PageCalls panel() { return testing::PageCalls(*app_); }
  int destroyed_count(const std::string& label) {
    const json labels = app_->control("GET", "/control/destroyed").json()["labels"];
    return static_cast<int>(std::count(labels.begin(), labels.end(), label));
  }
  void advance(std::chrono::milliseconds by) { app_->advance_clock(by); }
  void pointer(int x, int y, bool down) {
    ASSERT_EQ(app_->control("POST", "/control/desktop/pointer", {{"x", x}, {"y", y}, {"primaryDown", down}}).status,
              200);
  }
  // Waits (asking again, for up to a minute) until `label` is open and
  // shown: a window made again shows last, once it is placed and layered.
  json wait_for_shown(const std::string& label) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    json found = window(label);
    while ((found.is_null() || found["visible"] != true) && std::chrono::steady_clock::now() < limit) {
      found = window(label);
    }
    return found;
  }

  // The notes widget dragged out of the panel onto the bare desktop: window
  // pin-<id>, kept below other windows. Answers its label.
  std::string pin_a_widget() {
    std::string id;
    for (const auto& w : panel().value("widgets_list")) {
      if (w["kind"] == "notes") id = w["id"];
    }
    EXPECT_FALSE(id.empty());
    const std::string label = "pin-" + id;
    const std::string secret = panel().secret();
    pointer(300, 700, true);
    auto out = std::async(std::launch::async, [&] {
      return app_->call(secret, "pins_drag_out", {{"id", id}, {"grab", {{"w", 300}, {"h", 200}, {"x", 10}, {"y", 10}}}});
    });
    for (int i = 0; i < 10000 && window(label)["visible"] != true; ++i) advance(8ms);
    pointer(300, 700, false);
    for (int i = 0; i < 100 && out.wait_for(0s) != std::future_status::ready; ++i) advance(8ms);
    EXPECT_EQ(out.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(out.get().json()["ok"], true);
    return label;
  }
  // A short break with the overlay switched on.
  void start_a_break() {
    auto settings = panel().value("timer_get_settings");
    settings["breakOverlay"] = true;
    (void)panel().value("timer_set_settings", {{"settings", settings}});
    EXPECT_EQ(panel().value("timer_start", {{"durationMs", 60000}})["phase"], "focus");
    EXPECT_EQ(panel().value("timer_next")["phase"], "shortBreak");
  }
  // Opens the window of `label` when it is not open: the settings window by
  // its command, the overlay by the timer's next change of the break (as the
  // overlay's own rule has it, a closed overlay shows again then).
  void ensure_open(const std::string& label) {
    if (!window(label).is_null()) return;
    if (label == "settings") {
      EXPECT_EQ(panel().value("settings_open"), nullptr);
    } else if (label == "break-overlay") {
      const bool paused = panel().value("timer_get")["status"] == "paused";
      (void)panel().value(paused ? "timer_resume" : "timer_pause");
    }
    ASSERT_FALSE(window(label).is_null()) << label;
  }

  std::unique_ptr<testing::RunningApp> app_;
};

enum class Outside { Close, Destroy };
enum class Outcome {
  Stays,  // the same window, never destroyed
  Back,   // destroyed, and open again, shown
  Gone,   // closed
};

TEST_F(WindowsClosedFromOutside, MainAndThePinStayOrComeBackWhileSettingsAndTheOverlayClose) {
  const std::string pin = pin_a_widget();
  start_a_break();
  ASSERT_FALSE(window("break-overlay").is_null());
  const json main_at_start = window("main");
  const json pin_at_start = window(pin);

  struct Case {
    std::string label;
    Outside how;
    Outcome outcome;
  };
  for (const Case& c : {
           Case{"main", Outside::Close, Outcome::Stays},
           Case{pin, Outside::Close, Outcome::Stays},
           Case{"settings", Outside::Close, Outcome::Gone},
           Case{"break-overlay", Outside::Close, Outcome::Gone},
           Case{"main", Outside::Destroy, Outcome::Back},
           Case{pin, Outside::Destroy, Outcome::Back},
           Case{"settings", Outside::Destroy, Outcome::Gone},
           Case{"break-overlay", Outside::Destroy, Outcome::Gone},
       }) {
    const std::string what = c.label + (c.how == Outside::Close ? " closed" : " destroyed");
    ensure_open(c.label);
    const json before = window(c.label);
    const int destroyed_before = destroyed_count(c.label);
    const std::string route = c.how == Outside::Close ? "/close" : "/destroy";
    ASSERT_EQ(app_->control("POST", "/control/windows/" + c.label + route).status, 200) << what;
    switch (c.outcome) {
      case Outcome::Stays: {
        const json after = window(c.label);
        ASSERT_FALSE(after.is_null()) << what;
        EXPECT_EQ(after["secret"], before["secret"]) << what;
        EXPECT_EQ(after["visible"], true) << what;
        EXPECT_EQ(destroyed_count(c.label), destroyed_before) << what;
        break;
      }
      case Outcome::Back: {
        const json after = wait_for_shown(c.label);
        ASSERT_FALSE(after.is_null()) << what;
        EXPECT_NE(after["secret"], before["secret"]) << what;
        EXPECT_EQ(destroyed_count(c.label), destroyed_before + 1) << what;
        break;
      }
      case Outcome::Gone:
        EXPECT_TRUE(window(c.label).is_null()) << what;
        EXPECT_EQ(destroyed_count(c.label), destroyed_before + 1) << what;
        break;
    }
  }

  // Window `main` made again is the pill as set-up leaves it: collapsed,
  // letting the pointer through, shown at the top centre.
  const json main = window("main");
  for (const char* key : {"x", "y", "width", "height", "url", "title", "alwaysOnTop", "skipTaskbar", "decorations"}) {
    EXPECT_EQ(main[key], main_at_start[key]) << key;
  }
  EXPECT_EQ(main["visible"], true);
  EXPECT_EQ(main["clickThrough"], true);
  EXPECT_EQ(panel().value("shell_get_state"), (json{{"expanded", false}, {"pinned", false}, {"slim", false}}));
  // The pin at its stored place, on its layer, as before.
  const json pinned = window(pin);
  for (const char* key : {"x", "y", "width", "height", "url", "visible", "alwaysOnBottom", "alwaysOnTop"}) {
    EXPECT_EQ(pinned[key], pin_at_start[key]) << key;
  }

  // The app lives: no quit began, and the panel still opens on its shortcut.
  EXPECT_FALSE(app_->process().wait(0ms));
  EXPECT_EQ(app_->process().output().find("shutting down"), std::string::npos) << app_->process().output();
  ASSERT_EQ(app_->control("POST", "/control/shortcuts/press", {{"accelerator", "Alt+Backquote"}}).status, 200);
  EXPECT_EQ(panel().value("shell_get_state")["pinned"], true);
}

// Window `main` as the app's only window, destroyed from outside: it is made
// again, and no quit begins.
TEST_F(WindowsClosedFromOutside, MainAloneDestroyedComesBackAndTheAppDoesNotQuit) {
  ASSERT_EQ(app_->control("GET", "/control/state").json()["windows"].size(), 1u);
  ASSERT_EQ(app_->control("POST", "/control/windows/main/destroy").status, 200);
  EXPECT_FALSE(window("main").is_null());
  EXPECT_EQ(destroyed_count("main"), 1);
  // Answered on the main thread: an exit request queued there has been handled.
  EXPECT_EQ(panel().value("shell_get_state")["expanded"], false);
  EXPECT_FALSE(app_->process().wait(0ms));
  EXPECT_EQ(app_->process().output().find("shutting down"), std::string::npos) << app_->process().output();
}

// Window `main` as the app's only window, closed as a window manager closes
// it: the last window's exit request. The exit is prevented and the window
// stays for its page, which hears the quit without a goodbye; the process
// ends with code 0 once the page confirms with `shell_quit`, or through the
// watchdog when it never does.
TEST_F(WindowsClosedFromOutside, MainAloneClosedQuitsOnceThePageConfirmsOrTheWatchdogEndsIt) {
  for (const bool confirms : {true, false}) {
    SCOPED_TRACE(confirms ? "the page confirms" : "the page never confirms");
    if (!confirms) app_ = std::make_unique<testing::RunningApp>(testing::kTestClockEnv);
    ASSERT_EQ(app_->control("GET", "/control/state").json()["windows"].size(), 1u);
    const testing::PageCalls page = panel();
    (void)page.value("plugin:event|listen",
                     {{"event", "shell://quit-requested"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
    ASSERT_EQ(app_->control("POST", "/control/windows/main/close").status, 200);
    if (confirms) {
      const json events = app_->poll(page.secret(), 0).json()["events"];
      ASSERT_EQ(events.size(), 1u) << events.dump();
      EXPECT_EQ(events[0]["event"], "shell://quit-requested");
      EXPECT_EQ(events[0]["payload"], (json{{"goodbye", false}}));
      EXPECT_FALSE(window("main").is_null());
      EXPECT_EQ(destroyed_count("main"), 0);
      EXPECT_EQ(page.value("shell_quit"), nullptr);
    } else {
      EXPECT_TRUE(testing::pass_quit_watchdog(app_->process(), app_->bridge())) << app_->process().output();
    }
    ASSERT_EQ(app_->process().wait(), 0) << app_->process().output();
    const std::string out = app_->process().output();
    EXPECT_EQ(count_of(out, "[tobri_desktop_lib::shutdown][INFO] shutting down (Other)\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "[tobri_desktop_lib::shutdown][WARN] UI did not confirm quit in time; exiting\n"),
              confirms ? 0u : 1u)
        << out;
    EXPECT_EQ(count_of(out, "[tobri_desktop_lib::shutdown][INFO] data flushed\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "window main"), 0u) << out;
  }
}

}  // namespace
}  // namespace tobri::desktop
