// Pin windows on a running headless app with the test clock and a real
// store: a pin remade after its window was destroyed from outside shows at
// its stored place, and whatever moves or resizes a pin window, once the
// writer's quiet period has passed the stored frame is where it shows.
#include "desktop/shell/pins.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <latch>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "desktop/shell/shutdown.h"
#include "desktop/shell/window_events.h"
#include "desktop/testing/core_app.h"
#include "framework/async_event.h"
#include "framework/testing/test_env.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;
using core::board::PinFrame;
using core::board::PinLayer;

constexpr PinFrame kStored{200, 150, 320, 240};

class PinWindows : public testing::CoreApp {
 protected:
  void SetUp() override {
    open_app(time_, [](const fw::AppHandle& app, const fw::WindowEvent& event) { route_window_event(app, event); });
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

  // Waits until the pin window shows (the last step of its opening, once it
  // is on its layer); false when it did not within a minute.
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

  // The pin open with its frame stored, then moved by the window system;
  // answers the frame it shows now, not yet stored (a failure is recorded).
  PinFrame stored_then_moved() {
    EXPECT_TRUE(wait_for_pin_on_top());
    let_writer_write();
    EXPECT_EQ(stored_frame(), kStored);
    EXPECT_TRUE(app().window(label_)->set_position(fw::Point{300, 250}));
    return PinFrame{300, 250, kStored.w, kStored.h};
  }

  PinFrame stored_frame() {
    auto widget = core_->widgets.store()->get(id_);
    EXPECT_TRUE(widget && *widget && (*widget)->pin);
    return widget && *widget && (*widget)->pin ? (*widget)->pin->frame : PinFrame{};
  }

  // Where the pin window shows, as a frame (the headless scale is 1).
  PinFrame shown_frame() {
    const auto shown = app().window(label_)->shown_frame();
    EXPECT_TRUE(shown);
    return shown ? PinFrame{shown->x, shown->y, shown->width, shown->height} : PinFrame{};
  }

  std::shared_ptr<fw::TestTime> time_ = std::make_shared<fw::TestTime>(kStart);
  std::string id_;
  std::string label_;
};

std::string describe(const PinFrame& f) {
  return std::to_string(f.x) + "," + std::to_string(f.y) + " " + std::to_string(f.w) + "x" + std::to_string(f.h);
}

TEST_F(PinWindows, APinRemadeAfterAnOutsideDestroyShowsAtItsStoredPlaceAndItsMovesAreStoredAgain) {
  run([&] {
    ASSERT_TRUE(wait_for_pin_on_top());
    let_writer_write();
    ASSERT_EQ(stored_frame(), kStored);

    ASSERT_TRUE(app().window(label_)->destroy());
    ASSERT_TRUE(wait_for_pin_on_top());
    let_writer_write();
    EXPECT_EQ(stored_frame(), kStored);
    EXPECT_EQ(shown_frame(), kStored);

    ASSERT_TRUE(app().window(label_)->set_position(fw::Point{300, 250}));
    let_writer_write();
    EXPECT_EQ(stored_frame(), (PinFrame{300, 250, kStored.w, kStored.h}));
  });
}

// Destroyed from outside the moment it shows on its layer, round after round
// (its opening may not have ended yet): it is made again every time.
TEST_F(PinWindows, APinDestroyedTheMomentItShowsIsMadeAgainEveryTime) {
  run([&] {
    for (int round = 0; round < 300; ++round) {
      ASSERT_TRUE(wait_for_pin_on_top()) << "round " << round;
      ASSERT_TRUE(app().window(label_)->destroy()) << "round " << round;
    }
    EXPECT_TRUE(wait_for_pin_on_top());
  });
}

// A pin window destroyed from outside and its widget unpinned at once: the
// window made again for the pin (by a reconciliation that read the store
// before the unpin) does not stay. A slow machine can only hide the fault
// here (the window comes after the look), never fail the test.
TEST_F(PinWindows, APinUnpinnedWhileItsWindowIsMadeAgainKeepsNoWindow) {
  run([&] {
    for (int round = 0; round < 100; ++round) {
      ASSERT_TRUE(wait_for_pin_on_top()) << "round " << round;
      ASSERT_TRUE(app().window(label_)->destroy()) << "round " << round;
      auto list = core_->widgets.return_widget_to_board(id_);
      ASSERT_TRUE(list) << "round " << round;
      reconcile_pins(app(), *list);
      const auto limit = std::chrono::steady_clock::now() + 60s;
      while (app().window(label_) && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(50ms);
      ASSERT_FALSE(app().window(label_)) << "round " << round << ": a window for a widget no longer pinned";
      ASSERT_TRUE(core_->widgets.store()->pin(id_, {PinLayer::Top, kStored, true}, kStart)) << "round " << round;
      reconcile_stored_pins(app());
    }
    EXPECT_TRUE(wait_for_pin_on_top());
  });
}

// Moves anywhere (the screen's origin and earlier places among them) and
// resizes, right after the window was made again or long after, each followed
// by the writer's quiet period: the stored frame is where the window shows.
TEST_F(PinWindows, TheStoredFrameIsWhereThePinShowsAfterAnyRunOfMovesResizesAndRemakes) {
  const char* given = std::getenv("TOBRI_PIN_SEED");
  const unsigned seed = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  std::cout << "TOBRI_PIN_SEED=" << seed << std::endl;
  run([&] {
    // (The steps run on the client's thread, where the failures are.)
    SCOPED_TRACE("TOBRI_PIN_SEED=" + std::to_string(seed));
    ASSERT_TRUE(wait_for_pin_on_top());
    std::mt19937 random(seed);
    const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    std::vector<fw::Point> earlier{{kStored.x, kStored.y}, {0, 0}};
    std::string done;
    for (int step = 0; step < 60; ++step) {
      fw::Window window = *app().window(label_);
      switch (pick(0, 5)) {
        case 0:
          done += " origin;";
          ASSERT_TRUE(window.set_position(fw::Point{0, 0}));
          break;
        case 1: {
          const fw::Point back = earlier[static_cast<std::size_t>(pick(0, static_cast<int>(earlier.size()) - 1))];
          done += " back to " + std::to_string(back.x) + "," + std::to_string(back.y) + ";";
          ASSERT_TRUE(window.set_position(back));
          break;
        }
        case 2: {
          const fw::Point to{pick(-50, 1200), pick(-50, 900)};
          done += " to " + std::to_string(to.x) + "," + std::to_string(to.y) + ";";
          earlier.push_back(to);
          ASSERT_TRUE(window.set_position(to));
          break;
        }
        case 3: {
          const fw::Size size{static_cast<uint32_t>(pick(156, 600)), static_cast<uint32_t>(pick(104, 500))};
          done += " size " + std::to_string(size.width) + "x" + std::to_string(size.height) + ";";
          ASSERT_TRUE(window.set_size(size));
          break;
        }
        case 4:
          done += " remade;";
          ASSERT_TRUE(window.destroy());
          ASSERT_TRUE(wait_for_pin_on_top());
          break;
        default:
          done += " quiet;";
          break;
      }
      // Now and then a second change before the writer's quiet period ends.
      if (pick(0, 3) == 0) {
        done += " origin at once;";
        ASSERT_TRUE(app().window(label_)->set_position(fw::Point{0, 0}));
      }
      let_writer_write();
      ASSERT_EQ(describe(stored_frame()), describe(shown_frame())) << "after" << done;
    }
  });
}

// --- the flush at quit on two threads --------------------------------------------------------------

// How the main thread comes to the flush at quit while another thread (the
// watchdog's, the session end's) holds it.
struct MainComesBy {
  const char* name;
  void (*enter)(QuitSequence& sequence, const fw::AppHandle& app);
};

const MainComesBy kMainComesBy[] = {
    {"FlushData", [](QuitSequence& s, const fw::AppHandle& app) { s.flush_data(app); }},
    {"ExitRunEvent",
     [](QuitSequence& s, const fw::AppHandle& app) { s.on_run_event(app, fw::RunEvent{fw::RunEvent::Kind::Exit, 0, nullptr}); }},
    {"UpdateExit", [](QuitSequence& s, const fw::AppHandle& app) { s.before_update_exit(app); }},
};

void PrintTo(const MainComesBy& way, std::ostream* out) { *out << way.name; }

class FlushOnTwoThreads : public PinWindows, public ::testing::WithParamInterface<MainComesBy> {};

// A pin moved, then the flush begun on another thread, which asks the main
// thread to read the windows; the main thread, busy until then, comes to the
// flush too. The move is stored: the main thread read the windows for the
// other thread before that thread's bounded wait for it ended, so the exit
// did not wait out that bound either.
TEST_P(FlushOnTwoThreads, APinMovedJustBeforeIsStoredWhicheverThreadHoldsTheFlush) {
  run([&] {
    const PinFrame moved = stored_then_moved();
    ASSERT_FALSE(HasFailure());

    std::latch flushing(1);
    QuitSequence sequence([&] { flushing.count_down(); });
    std::promise<void> main_came;
    const fw::AppHandle handle = app();
    // The main thread handles something (a page's answer to the quit) that
    // ends in the flush, and gets there once the other thread holds it.
    ASSERT_TRUE(handle.run_on_main([&, handle] {
      flushing.wait();
      GetParam().enter(sequence, handle);
      main_came.set_value();
    }));
    std::thread([&sequence, handle] { sequence.flush_data(handle); }).join();
    main_came.get_future().wait();
    EXPECT_TRUE(sequence.flushed());
    EXPECT_EQ(describe(stored_frame()), describe(moved));
  });
}

INSTANTIATE_TEST_SUITE_P(Ways, FlushOnTwoThreads, ::testing::ValuesIn(kMainComesBy),
                         [](const ::testing::TestParamInfo<MainComesBy>& info) { return std::string(info.param.name); });


// A command on the runtime that ends when the test lets it.
fw::AsyncEvent& held_command_may_end() {
  static fw::AsyncEvent event;
  return event;
}
fw::Task<CommandResult> held_command(CommandCall call) {
  (void)call;
  fw::Task<void> waiting = held_command_may_end().wait();
  co_await std::move(waiting);
  co_return Json(nullptr);
}
constexpr CommandSpec kHeldCommand[] = {runtime_command("shell_held_call", held_command)};

// The same while the main thread, quitting, waits for a command on the
// runtime to end (the other thread lets it end once its flush has ended).
TEST_F(PinWindows, APinMovedJustBeforeIsStoredWhileTheMainThreadWaitsForTheCommandsToEnd) {
  run([&] {
    const PinFrame moved = stored_then_moved();
    ASSERT_FALSE(HasFailure());

    const fw::AppHandle handle = app();
    const CommandTable table(kHeldCommand);
    auto answer = std::make_shared<fw::testing::RecordingSink>();
    fw::Invoke invoke{"shell_held_call", Json::object(), "main", fw::Reply(answer)};
    ASSERT_TRUE(dispatch_command(table, handle, invoke));

    std::latch flushing(1);
    QuitSequence sequence([&] { flushing.count_down(); });
    std::promise<void> main_came;
    // The panel's confirmation, handled once the other thread holds the flush.
    ASSERT_TRUE(handle.run_on_main([&, handle] {
      flushing.wait();
      sequence.confirm_quit(handle);
      main_came.set_value();
    }));
    std::thread([&sequence, handle] {
      sequence.flush_data(handle);
      held_command_may_end().set();
    }).join();
    main_came.get_future().wait();
    EXPECT_TRUE(answer->wait().ok);
    EXPECT_EQ(describe(stored_frame()), describe(moved));
  });
}

}  // namespace
}  // namespace tobri::desktop
