// Pin windows on a running headless app with the test clock and a real
// store: a pin remade after its window was destroyed from outside, which the
// window system reports at the screen's top left before it shows, or just
// after (a window manager taking the new window into its frame), keeps the
// user's stored place, shows there, and has its later moves stored again.
#include "desktop/shell/pins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "desktop/shell/window_events.h"
#include "desktop/testing/core_app.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;
using core::board::PinFrame;
using core::board::PinLayer;

constexpr PinFrame kStored{200, 150, 320, 240};

class PinWindows : public testing::CoreApp {
 protected:
  void SetUp() override {
    open_app(time_, [this](const fw::AppHandle& app, const fw::WindowEvent& event) {
      // The window system's report of a new pin window at the top left,
      // before the window shows.
      if (event.kind == fw::WindowEventKind::Moved && event.label == label_) {
        const auto state = fw::Window(app, event.label).state();
        if (state && !state->visible && stray_report_.exchange(false)) {
          (void)fw::Window(app, event.label).set_position(fw::Point{0, 0});
        }
      }
      route_window_event(app, event);
    });
    if (HasFatalFailure()) return;
    auto list = core_->widgets.store()->list_with_pins();
    ASSERT_TRUE(list);
    for (const auto& w : *list) {
      if (w.kind == core::board::WidgetKind::Notes) id_ = w.id;
    }
    ASSERT_FALSE(id_.empty());
    label_ = "pin-" + id_;
    ASSERT_TRUE(core_->widgets.store()->pin(id_, {PinLayer::Top, kStored, true}, kStart));
  }

  fw::AppHandle app() const { return app_->handle(); }

  // Opens the stored pins as the set-up does, then runs `client` on another
  // thread. Another window stays open all along, so the app does not end
  // while the pin window is away.
  void run(const std::function<void()>& client) {
    std::jthread worker;
    app_->run([&](const fw::AppHandle& handle, const fw::RunEvent& event) {
      if (event.kind != fw::RunEvent::Kind::Ready) return;
      fw::AppHandle h = handle;
      fw::WindowOptions keeper;
      keeper.label = "keeper";
      keeper.visible = false;
      ASSERT_TRUE(h.create_window(keeper));
      start_pins(h, core_);
      worker = std::jthread([&client, handle] {
        client();
        (void)handle.run_on_main([handle] { handle.exit(0); });
      });
    });
  }

  // Waits until the pin window shows on its layer, the last step of its
  // opening; false when it did not within a minute.
  bool wait_for_pin_on_top() {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < limit) {
      const auto state = fw::Window(app(), label_).state();
      if (state && state->visible && state->always_on_top) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  // Moves the clock past the writer's quiet time: the frames reported so far
  // are written.
  void let_writer_write() { time_->advance(PinFrameWriter::kQuiet); }

  PinFrame stored_frame() {
    auto widget = core_->widgets.store()->get(id_);
    EXPECT_TRUE(widget && *widget && (*widget)->pin);
    return widget && *widget && (*widget)->pin ? (*widget)->pin->frame : PinFrame{};
  }

  std::shared_ptr<fw::TestTime> time_ = std::make_shared<fw::TestTime>(kStart);
  std::string id_;
  std::string label_;
  std::atomic<bool> stray_report_{false};
};

TEST_F(PinWindows, APinRemadeAfterAnOutsideDestroyKeepsItsPlaceThoughReportedAtTheTopLeftFirst) {
  run([&] {
    ASSERT_TRUE(wait_for_pin_on_top());
    let_writer_write();
    ASSERT_EQ(stored_frame(), kStored);

    // Destroyed from outside; the remade window is reported at 0,0 before it shows.
    stray_report_ = true;
    ASSERT_TRUE(app().window(label_)->destroy());
    ASSERT_TRUE(wait_for_pin_on_top());
    EXPECT_FALSE(stray_report_);
    let_writer_write();
    EXPECT_EQ(stored_frame(), kStored);
    const auto shown = app().window(label_)->state();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->position.x, kStored.x);
    EXPECT_EQ(shown->position.y, kStored.y);

    // Shown at its place, its moves are stored again.
    ASSERT_TRUE(app().window(label_)->set_position(fw::Point{300, 250}));
    let_writer_write();
    EXPECT_EQ(stored_frame(), (PinFrame{300, 250, kStored.w, kStored.h}));
  });
}

TEST_F(PinWindows, APinReportedAtTheTopLeftAfterItShowsKeepsItsPlaceUntilTheWaitForItsPlaceRunsOut) {
  run([&] {
    ASSERT_TRUE(wait_for_pin_on_top());
    let_writer_write();
    ASSERT_EQ(stored_frame(), kStored);

    // Remade and shown at its place, then reported at the top left: the
    // window manager's frame where it made it, before it moves it.
    ASSERT_TRUE(app().window(label_)->destroy());
    ASSERT_TRUE(wait_for_pin_on_top());
    ASSERT_TRUE(app().window(label_)->set_position(fw::Point{0, 0}));
    let_writer_write();
    EXPECT_EQ(stored_frame(), kStored);
    // A move anywhere else is the user's, and stored.
    ASSERT_TRUE(app().window(label_)->set_position(fw::Point{300, 250}));
    let_writer_write();
    EXPECT_EQ(stored_frame(), (PinFrame{300, 250, kStored.w, kStored.h}));
    // Now placed, the top left is a place like any other.
    ASSERT_TRUE(app().window(label_)->set_position(fw::Point{0, 0}));
    let_writer_write();
    EXPECT_EQ(stored_frame(), (PinFrame{0, 0, kStored.w, kStored.h}));

    // Remade again, at 0,0; then moved away and back once the wait for its
    // place has run out without a report.
    ASSERT_TRUE(app().window(label_)->set_position(fw::Point{300, 250}));
    let_writer_write();
    ASSERT_TRUE(app().window(label_)->destroy());
    ASSERT_TRUE(wait_for_pin_on_top());
    time_->advance(Pins::kPlacingBound);
    ASSERT_TRUE(app().window(label_)->set_position(fw::Point{0, 0}));
    let_writer_write();
    EXPECT_EQ(stored_frame(), (PinFrame{0, 0, kStored.w, kStored.h}));
  });
}

}  // namespace
}  // namespace tobri::desktop
