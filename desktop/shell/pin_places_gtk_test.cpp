// The built app on the GTK backend, on a private X display with a window
// manager: wherever a pinned widget's window comes to rest, the stored pin
// says what the X server shows, and the next start opens the pin where the
// stored pin says. Whatever moved or sized the window: another client
// (xdotool windowmove, windowsize), the user's drag by the page's grip
// (quick or slow, through the real pointer), the window manager (a place it
// does not allow), or the app opening it and making it again after an
// outside destroy. "At rest" means the X server has shown the same frame for
// a second and the stored row has held for one and a half seconds after that
// (the app's writer stores a frame 400 ms after the window's last report).
// A table of cases, and a seeded sequence of random actions
// (TOBRI_PIN_SEED picks the seed). The app asked to quit right after a move
// has stored the move before it ends, and a note still being typed in a
// pinned widget.
#include <signal.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/board/widget.h"
#include "core/core_state.h"
#include "desktop/shell/pin_frames_testing.h"
#include "desktop/testing/display.h"
#include "desktop/testing/process.h"
#include "framework/time.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPinTitle = "Tobri Galdrum widget";
constexpr const char* kMainTitle = "Tobri Galdrum";

using testing::describe;
using testing::Frame;
using testing::Place;
using testing::seed;
using testing::shown_frame;
using testing::stored_frame;

// Where GTK makes a window of that size when no place is asked for (and
// where a pin window is made, before the app moves it to its stored place):
// centred on the screen, the primary monitor of these displays.
Place creation_place(const testing::ScreenSize& screen, int w, int h) {
  return {(screen.width - w) / 2, (screen.height - h) / 2};
}

// The page's grip (.pin-grip, web/src/theme/grip.css): 25x11 CSS pixels,
// 4 px below the window's top, centred across it. Its middle, inside the
// window of that width.
Place grip_middle(int window_width) { return {window_width / 2, 9}; }

// Whether the whole frame lies on the screen.
bool on_screen(const Frame& f) {
  const auto screen = testing::screen_size();
  return screen && f.x >= 0 && f.y >= 0 && f.x + f.w <= screen->width && f.y + f.h <= screen->height;
}

// The frame shown and the row stored once both have held still.
struct Rest {
  std::optional<Frame> shown;
  std::optional<Frame> stored;
  bool reached = false;  // false when they kept changing for a minute
};

// Asks every 100 ms until the X server has shown the same frame for 1 s and
// the stored row has not changed for 1.5 s, counted from the later of its
// own last change and the window's: the writer has had its quiet period
// after the window's last report, with room to spare.
Rest come_to_rest(const fs::path& db, const std::string& id, const std::string& window) {
  const auto start = Clock::now();
  Rest rest{shown_frame(window), stored_frame(db, id)};
  auto shown_since = start;
  auto stored_since = start;
  while (Clock::now() - start < 60s) {
    std::this_thread::sleep_for(100ms);
    const auto shown = shown_frame(window);
    const auto stored = stored_frame(db, id);
    const auto now = Clock::now();
    if (shown != rest.shown) {
      rest.shown = shown;
      shown_since = now;
    }
    if (stored != rest.stored) {
      rest.stored = stored;
      stored_since = now;
    }
    if (now - shown_since >= 1s && now - std::max(shown_since, stored_since) >= 1500ms) {
      rest.reached = true;
      return rest;
    }
  }
  return rest;
}

// The app with its folders, the pin's window, and what the test did so far
// (for the failure messages).
class PinBench {
 public:
  explicit PinBench(const Frame& seeded) : id_(seed(folders_, seeded)), db_(folders_.data_dir() / "tobri.db") {}
  ~PinBench() {
    if (app_) (void)testing::ends_cleanly_on_interrupt(*app_);
  }
  PinBench(const PinBench&) = delete;
  PinBench& operator=(const PinBench&) = delete;

  bool seeded() const { return !id_.empty(); }
  std::optional<Frame> shown() const { return shown_frame(window_); }
  std::optional<Frame> stored() const { return stored_frame(db_, id_); }
  const std::string& trail() const { return trail_; }
  // Where the window was when the last drag began.
  std::optional<Place> before_drag() const { return before_drag_; }

  // Starts the app and waits for the pin's window to show (not for it to
  // come to rest).
  ::testing::AssertionResult start() {
    note("start");
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) return ::testing::AssertionFailure() << "run under scripts/with-display.sh --wm";
    // (The pages' first calls through the bridge are logged.)
    app_ = std::make_unique<testing::AppProcess>(
        folders_, std::vector<std::string>{},
        std::map<std::string, std::string>{{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}});
    std::optional<std::string> shown;
    if (!testing::poll_until([&] { return (shown = testing::visible_window(kPinTitle)).has_value(); }, 60s)) {
      return ::testing::AssertionFailure() << "the pin's window did not show\n" << report();
    }
    window_ = *shown;
    page_ready_ = false;
    return ::testing::AssertionSuccess();
  }

  // Interrupts the app, which ends cleanly.
  ::testing::AssertionResult stop() {
    note("stop");
    if (!app_) return ::testing::AssertionFailure() << "not running";
    auto ended = testing::ends_cleanly_on_interrupt(*app_);
    const std::string said = report();
    app_.reset();
    if (!ended) return ended << "\n" << said;
    return ::testing::AssertionSuccess();
  }

  // Stops and starts the app. If nothing else happens before the next rest,
  // the window rests where the row said at the stop.
  //
  // (Where the stored frame does not fit on the screen, the app or the
  // window manager puts the window elsewhere; then the row must follow.)
  ::testing::AssertionResult restart() {
    if (auto stopped = stop(); !stopped) return stopped;
    const auto row = stored();
    if (auto started = start(); !started) return started;
    opened_from_ = row;
    return ::testing::AssertionSuccess();
  }

  // Another client moves the window (xdotool windowmove).
  ::testing::AssertionResult move_to(const Place& place) {
    note("move to " + describe(place));
    opened_from_.reset();
    if (!testing::run_shell("xdotool windowmove " + window_ + " " + std::to_string(place.x) + " " +
                            std::to_string(place.y))) {
      return ::testing::AssertionFailure() << "xdotool windowmove failed";
    }
    return ::testing::AssertionSuccess();
  }

  // Another client moves the window to `place`, which fits on the screen;
  // once the X server shows it there the app is asked to quit at once (by
  // `signal`: SIGINT or SIGTERM) and ends with code 0. The row then says
  // what the window showed at the signal, and the next start opens it there.
  ::testing::AssertionResult quit_right_after_move(const Place& place, int signal) {
    note(std::string(signal == SIGTERM ? "terminate" : "interrupt") + " right after a move to " + describe(place));
    opened_from_.reset();
    if (!app_) return ::testing::AssertionFailure() << "not running";
    // The panel's page listens for the quit (it confirms it at once, saving
    // nothing here): its first call through the bridge was answered.
    if (!app_->wait_for_output(
            [](const std::string& out) { return out.find("window `main`: the page answered ") != std::string::npos; },
            120s)) {
      return ::testing::AssertionFailure() << "the panel's page never answered\n" << report();
    }
    if (!testing::run_shell("xdotool windowmove " + window_ + " " + std::to_string(place.x) + " " +
                            std::to_string(place.y))) {
      return ::testing::AssertionFailure() << "xdotool windowmove failed";
    }
    std::optional<Frame> at_signal;
    if (!testing::poll_until([&] { return (at_signal = shown()) && at_signal->place() == place; }, 60s)) {
      return ::testing::AssertionFailure() << "after " << recent() << ": the window never showed there (shown "
                                           << describe(at_signal) << ")\n" << report();
    }
    app_->signal(signal);
    const auto code = app_->wait(60s);
    const std::string said = report();
    app_.reset();
    if (code != 0) {
      return ::testing::AssertionFailure() << "after " << recent() << ": the app ended with "
                                           << (code ? std::to_string(*code) : "nothing in a minute") << "\n" << said;
    }
    const auto row = stored();
    if (row != at_signal) {
      return ::testing::AssertionFailure() << "after " << recent() << ": the window showed at " << describe(at_signal)
                                           << " when the app was asked to quit; the row says " << describe(row)
                                           << "\n" << said;
    }
    opened_from_ = row;
    return ::testing::AssertionSuccess();
  }

  // Another client sizes the window (xdotool windowsize).
  ::testing::AssertionResult resize_to(int w, int h) {
    note("size to " + std::to_string(w) + "x" + std::to_string(h));
    opened_from_.reset();
    if (!testing::run_shell("xdotool windowsize " + window_ + " " + std::to_string(w) + " " + std::to_string(h))) {
      return ::testing::AssertionFailure() << "xdotool windowsize failed";
    }
    return ::testing::AssertionSuccess();
  }

  // Another client destroys the window (xdotool windowclose); the app makes
  // it again, and this waits until the new window shows.
  ::testing::AssertionResult destroy() {
    note("destroy");
    opened_from_.reset();
    if (!testing::run_shell("xdotool windowclose " + window_)) {
      return ::testing::AssertionFailure() << "xdotool windowclose failed";
    }
    const auto remade = testing::another_visible_window(kPinTitle, window_);
    if (!remade) return ::testing::AssertionFailure() << "the pin's window was not made again\n" << report();
    window_ = *remade;
    page_ready_ = false;
    return ::testing::AssertionSuccess();
  }

  // How a drag by the grip goes.
  enum class Pace {
    Flick,  // the button is down about 0.2 s and the pointer jumps
    Slow,   // five steps over about 1.2 s
    Held,   // slow, then the pointer holds still for a second before the release
    // slow; then another client moves the window to `elsewhere` and the
    // button goes up half a second later, the pointer where it was
    MovedByAnother,
  };

  // Drags the window by its grip with the real pointer: presses on the
  // grip's middle, moves by `by` and releases. The window should end where
  // the pointer went up, less where in the window it was pressed, when that
  // fits on the screen and no other client moved it: checked at the next
  // rest.
  ::testing::AssertionResult drag(const Place& by, Pace pace, const Place& elsewhere = {}) {
    static constexpr const char* kPaces[] = {"flick", "slow drag", "held drag", "slow drag moved by another"};
    note(std::string(kPaces[static_cast<int>(pace)]) + " by " + describe(by) +
         (pace == Pace::MovedByAnother ? " to " + describe(elsewhere) : ""));
    opened_from_.reset();
    const auto before = shown();
    if (!before) return ::testing::AssertionFailure() << "the window cannot be read";
    before_drag_ = before->place();
    const Place grip = grip_middle(before->w);
    const Place press{before->x + grip.x, before->y + grip.y};
    if (auto ready = wait_for_page(press); !ready) return ready;
    const Place release{press.x + by.x, press.y + by.y};
    std::string steps;
    if (pace == Pace::Flick) {
      steps = " sleep 0.1 mousemove " + std::to_string(release.x) + " " + std::to_string(release.y) + " sleep 0.1";
    } else {
      constexpr int kSteps = 5;
      for (int i = 1; i <= kSteps; ++i) {
        steps += " sleep 0.2 mousemove " + std::to_string(press.x + by.x * i / kSteps) + " " +
                 std::to_string(press.y + by.y * i / kSteps);
      }
      if (pace == Pace::MovedByAnother) {
        steps += " sleep 0.3 windowmove " + window_ + " " + std::to_string(elsewhere.x) + " " +
                 std::to_string(elsewhere.y);
      }
      steps += pace == Pace::Slow ? " sleep 0.2" : pace == Pace::Held ? " sleep 1" : " sleep 0.5";
    }
    if (!testing::run_shell("xdotool mousemove " + std::to_string(press.x) + " " + std::to_string(press.y) +
                            " mousedown 1" + steps + " mouseup 1")) {
      (void)testing::run_shell("xdotool mouseup 1");
      return ::testing::AssertionFailure() << "xdotool could not drag";
    }
    const Frame end{release.x - grip.x, release.y - grip.y, before->w, before->h};
    if (pace != Pace::MovedByAnother && on_screen(end)) expected_ = end.place();
    return ::testing::AssertionSuccess();
  }

  // Waits for the window to come to rest; then the row says what the X
  // server shows, and a drag since the last rest left the window where the
  // pointer went up.
  ::testing::AssertionResult rests_where_stored() { return at_rest(come_to_rest(db_, id_, window_)); }

  // What the app wrote, and the lines of its log about pins.
  std::string report() const {
    std::string out;
    if (app_) out = "app output:\n" + app_->output() + "app errors:\n" + app_->errors();
    const std::string log = testing::read_file(folders_.log_file());
    std::string pins;
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t end = std::min(log.find('\n', at), log.size());
      const std::string line = log.substr(at, end - at);
      if (line.find("pin-") != std::string::npos || line.find("pins") != std::string::npos ||
          line.find(" pin ") != std::string::npos) {
        pins += line + "\n";
      }
      at = end + 1;
    }
    return out + "log lines about pins:\n" + pins;
  }

 private:
  void note(const std::string& what) { trail_ += (trail_.empty() ? "" : ", ") + what; }

  // The last eight steps of the trail.
  std::string recent() const {
    std::size_t at = trail_.size();
    for (int steps = 0; steps < 8 && at != std::string::npos && at > 0; ++steps) at = trail_.rfind(", ", at - 1);
    return at == std::string::npos || at == 0 ? trail_ : "..." + trail_.substr(at);
  }

  ::testing::AssertionResult at_rest(const Rest& rest) {
    const std::optional<Place> expected = std::exchange(expected_, std::nullopt);
    if (!rest.reached) {
      return ::testing::AssertionFailure() << "after " << recent() << ": no rest within a minute (shown "
                                           << describe(rest.shown) << ", stored " << describe(rest.stored) << ")";
    }
    if (!rest.shown) return ::testing::AssertionFailure() << "after " << recent() << ": the window cannot be read";
    if (const auto row = std::exchange(opened_from_, std::nullopt); row && on_screen(*row) && rest.shown != row) {
      return ::testing::AssertionFailure()
             << "after " << recent() << ": the row said " << describe(row) << " at the stop; the app opened the pin at "
             << describe(rest.shown) << " (the row now says " << describe(rest.stored) << ")\n" << report();
    }
    if (expected && rest.shown->place() != *expected) {
      return ::testing::AssertionFailure()
             << "after " << recent() << ": the window shows at " << describe(rest.shown) << ", not at "
             << describe(*expected) << " where the pointer left it (the row says " << describe(rest.stored) << ")\n"
             << report();
    }
    if (rest.stored != rest.shown) {
      return ::testing::AssertionFailure() << "after " << recent() << ": the row says " << describe(rest.stored)
                                           << ", the window shows at " << describe(rest.shown) << "\n"
                                           << report();
    }
    return ::testing::AssertionSuccess();
  }

  // Rests the pointer on the grip (which shows its dots while the pointer is
  // over the page) and waits until the screen shows the grip: the page has
  // loaded and listens for the press.
  ::testing::AssertionResult wait_for_page(const Place& grip) {
    if (page_ready_) return ::testing::AssertionSuccess();
    const fs::path png = testing::screenshot_dir() / "gtk-pin-places-grip.png";
    const bool drawn = testing::poll_until([&] {
      // The page sees the pointer over it only once it moves there after
      // the page loaded; the grip fades in over 0.15 s.
      const std::string x = std::to_string(grip.x);
      const std::string y = std::to_string(grip.y);
      if (!testing::run_shell("xdotool mousemove " + std::to_string(grip.x + 3) + " " + y + " sleep 0.05 mousemove " +
                              x + " " + y + " sleep 0.3")) {
        return false;
      }
      const auto shot = testing::screenshot(png);
      if (!shot || grip.x < 12 || grip.y < 5 || grip.x + 12 >= shot->width || grip.y + 5 >= shot->height) {
        return false;
      }
      for (int y = grip.y - 4; y <= grip.y + 4; ++y) {
        for (int x = grip.x - 11; x <= grip.x + 11; ++x) {
          if (testing::differs(shot->at(x, y), shot->at(grip.x - 11, grip.y - 4))) return true;
        }
      }
      return false;
    }, 120s);
    if (!drawn) return ::testing::AssertionFailure() << "the page's grip never showed at " << describe(grip);
    page_ready_ = true;
    return ::testing::AssertionSuccess();
  }

  testing::UserFolders folders_;
  const std::string id_;
  const fs::path db_;
  std::unique_ptr<testing::AppProcess> app_;
  std::string window_;
  bool page_ready_ = false;
  std::optional<Place> expected_;  // where the last drag should leave the window
  std::optional<Place> before_drag_;
  std::optional<Frame> opened_from_;  // the row at the last stop, until something else happens
  std::string trail_;
};

// --- the cases ----------------------------------------------------------------------------------

// One step of a case. The window is moved "the moment it shows" by a move
// that comes right after a start or a destroy (which wait for the window to
// show, and no longer).
enum class Do {
  Start,           // start the app; the pin's window shows
  Move,            // another client moves the window to a,b
  MoveToCreation,  // ... to where GTK made it (the screen's middle for its size)
  MoveBack,        // ... to where it was when the last drag began
  Resize,          // another client sizes the window to a x b
  Destroy,         // another client destroys the window; the app makes it again
  WaitPastOpening, // lets 11 s pass after the window showed (past the app's 10 s of opening)
  Flick,           // a quick drag by the grip, the pointer moved by a,b
  SlowDrag,        // a slow drag by the grip, the pointer moved by a,b
  HeldDrag,        // ... and held still for a second before the release
  MovedInADrag,    // ... and another client moves the window before the release
  Rest,            // the window comes to rest: the row says what the X server shows
  Restart,         // the app stops and starts; the pin opens where the row said
  InterruptAfterMove,  // another client moves the window to a,b; once it shows there, SIGINT
  TerminateAfterMove,  // ... and SIGTERM; the row then says where it showed
};

struct Step {
  Do what;
  int a = 0;
  int b = 0;
};

struct Case {
  const char* name;
  Frame seeded;
  std::vector<Step> steps;
};

// The case's name, where GoogleTest would print its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Frame kUsual{400, 350, 320, 240};
// A place away from kUsual and from where a drag from it by 80,80 ends,
// with room for the window on the smaller screens these tests use.
const Place kElsewhere{900, 560};

const Case kCases[] = {
    {"MovedToTheOriginAsItShows", kUsual, {{Do::Start}, {Do::Move, 0, 0}, {Do::Rest}, {Do::Restart}, {Do::Rest}}},
    {"MovedToTheOriginAsItShowsAgainAfterADestroy",
     kUsual,
     {{Do::Start}, {Do::Rest}, {Do::Destroy}, {Do::Move, 0, 0}, {Do::Rest}, {Do::Restart}, {Do::Rest}}},
    {"MovedWhereItWasMadeThenResized",
     kUsual,
     {{Do::Start},
      {Do::WaitPastOpening},
      {Do::MoveToCreation},
      {Do::Rest},
      {Do::Resize, 300, 260},
      {Do::Rest},
      {Do::Restart}, {Do::Rest}}},
    {"MovedBackWhereItWasBeforeAFlick",
     kUsual,
     {{Do::Start}, {Do::Rest}, {Do::Flick, 250, 150}, {Do::Rest}, {Do::MoveBack}, {Do::Rest}, {Do::Restart}, {Do::Rest}}},
    {"StoredWhereTheWindowManagerWillNotPutIt", {-10, -10, 320, 240}, {{Do::Start}, {Do::Rest}, {Do::Restart}, {Do::Rest}}},
    {"StoredOffTheScreen", {-400, 500, 320, 240}, {{Do::Start}, {Do::Rest}, {Do::Restart}, {Do::Rest}}},
    {"FlickedRightAfterAStart", kUsual, {{Do::Start}, {Do::Flick, 250, 150}, {Do::Rest}, {Do::Restart}, {Do::Rest}}},
    {"FlickedRightAfterADestroy",
     kUsual,
     {{Do::Start}, {Do::Rest}, {Do::Destroy}, {Do::Flick, 250, 150}, {Do::Rest}, {Do::Restart}, {Do::Rest}}},
    {"MovedByAnotherClient", kUsual, {{Do::Start}, {Do::Rest}, {Do::Move, 700, 500}, {Do::Rest}, {Do::Restart}, {Do::Rest}}},
    {"DraggedSlowlyByTheGrip",
     kUsual,
     {{Do::Start}, {Do::Rest}, {Do::SlowDrag, 300, 200}, {Do::Rest}, {Do::Restart}, {Do::Rest}}},
    // Metacity holds the window on the screen, above where the drag's end
    // says; the row follows the window, also when the pointer rests before
    // the release (so the window's last report is written before the drag
    // ends).
    {"DraggedPartlyOffTheScreenAndHeld",
     kUsual,
     {{Do::Start}, {Do::Rest}, {Do::HeldDrag, 0, 600}, {Do::Rest}, {Do::Restart}, {Do::Rest}}},
    // The window stays where the other client put it (the drag moves it
    // only when the pointer moves); both window managers here let the app
    // hear of that move only with the release.
    // The app asked to quit (SIGINT or SIGTERM) well within the writer's
    // quiet period after another client's move: the row holds the move.
    {"QuitRightAfterAMove",
     kUsual,
     {{Do::Start},
      {Do::Rest},
      {Do::InterruptAfterMove, 700, 500},
      {Do::Start},
      {Do::Rest},
      {Do::TerminateAfterMove, 250, 300},
      {Do::Start},
      {Do::InterruptAfterMove, 820, 180},
      {Do::Start},
      {Do::Rest}}},
    {"MovedByAnotherClientDuringAGripDrag",
     kUsual,
     {{Do::Start}, {Do::Rest}, {Do::MovedInADrag, 80, 80}, {Do::Rest}, {Do::Restart}, {Do::Rest}}},
};

class PinPlacesGtk : public ::testing::TestWithParam<Case> {};

TEST_P(PinPlacesGtk, TheRowSaysWhereTheWindowRests) {
  const Case& c = GetParam();
  const auto screen = testing::screen_size();
  ASSERT_TRUE(screen) << "the screen's size cannot be read";
  PinBench bench(c.seeded);
  ASSERT_TRUE(bench.seeded());
  auto shown_at = Clock::now();
  for (const Step& step : c.steps) {
    switch (step.what) {
      case Do::Start:
        ASSERT_TRUE(bench.start());
        shown_at = Clock::now();
        break;
      case Do::Move:
        ASSERT_TRUE(bench.move_to({step.a, step.b}));
        break;
      case Do::MoveToCreation: {
        const auto shown = bench.shown();
        ASSERT_TRUE(shown);
        ASSERT_TRUE(bench.move_to(creation_place(*screen, shown->w, shown->h)));
        break;
      }
      case Do::MoveBack:
        ASSERT_TRUE(bench.before_drag());
        ASSERT_TRUE(bench.move_to(*bench.before_drag()));
        break;
      case Do::Resize:
        ASSERT_TRUE(bench.resize_to(step.a, step.b));
        break;
      case Do::Destroy:
        ASSERT_TRUE(bench.destroy());
        shown_at = Clock::now();
        break;
      case Do::WaitPastOpening:
        std::this_thread::sleep_until(shown_at + 11s);
        break;
      case Do::Flick:
        ASSERT_TRUE(bench.drag({step.a, step.b}, PinBench::Pace::Flick));
        break;
      case Do::SlowDrag:
        ASSERT_TRUE(bench.drag({step.a, step.b}, PinBench::Pace::Slow));
        break;
      case Do::HeldDrag:
        ASSERT_TRUE(bench.drag({step.a, step.b}, PinBench::Pace::Held));
        break;
      case Do::MovedInADrag:
        ASSERT_TRUE(bench.drag({step.a, step.b}, PinBench::Pace::MovedByAnother, kElsewhere));
        break;
      case Do::Rest:
        EXPECT_TRUE(bench.rests_where_stored());
        break;
      case Do::Restart:
        ASSERT_TRUE(bench.restart());
        shown_at = Clock::now();
        break;
      case Do::InterruptAfterMove:
        ASSERT_TRUE(bench.quit_right_after_move({step.a, step.b}, SIGINT));
        break;
      case Do::TerminateAfterMove:
        ASSERT_TRUE(bench.quit_right_after_move({step.a, step.b}, SIGTERM));
        break;
    }
  }
  EXPECT_TRUE(bench.stop());
}

INSTANTIATE_TEST_SUITE_P(Cases, PinPlacesGtk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// --- the sequence -------------------------------------------------------------------------------

// The seed: TOBRI_PIN_SEED when set, else a new one.
unsigned sequence_seed() {
  if (const char* given = std::getenv("TOBRI_PIN_SEED"); given != nullptr && *given != '\0') {
    return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  }
  return std::random_device{}();
}

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom outside
  bool holds(const Place& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
  bool meets(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

// Window `main` (the pill at the top of the screen) with 40 px around it:
// a drag over it would send the pin back into the panel, a pointer resting
// on it opens the panel over the pins.
std::optional<Box> keep_out() {
  const auto main = testing::visible_window(kMainTitle);
  if (!main) return std::nullopt;
  const auto frame = shown_frame(*main);
  if (!frame) return std::nullopt;
  return Box{frame->x - 40, frame->y - 40, frame->x + frame->w + 40, frame->y + frame->h + 40};
}

TEST(PinPlacesSequenceGtk, AfterEveryRandomActionTheStoredPinSaysWhereTheWindowRests) {
  const unsigned seed = sequence_seed();
  std::cout << "TOBRI_PIN_SEED=" << seed << std::endl;
  SCOPED_TRACE("TOBRI_PIN_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

  const auto screen = testing::screen_size();
  ASSERT_TRUE(screen) << "the screen's size cannot be read";
  PinBench bench(kUsual);
  ASSERT_TRUE(bench.seeded());
  ASSERT_TRUE(bench.start());
  ASSERT_TRUE(bench.rests_where_stored());
  const auto pill = keep_out();
  ASSERT_TRUE(pill) << "window main is not on the screen";

  // Places the window rested at.
  std::vector<Place> earlier{kUsual.place()};
  bool dragged = false;  // the last action was a drag
  // A move by another client. The moment a window shows, half of the time
  // to the screen's origin. Otherwise to the origin, partly off the screen
  // (where a window manager may hold it back, and the app opens it elsewhere
  // next time), to a place the window had (after a drag most often where the
  // drag began, else where GTK makes a window of its size), or anywhere on
  // the screen where it fits.
  const auto move = [&](const Frame& now, bool at_once) {
    Place to{pick(0, screen->width - now.w), pick(0, screen->height - now.h)};
    const int where = pick(0, 19);
    if (where < 3 || (at_once && where < 10)) {
      to = {0, 0};
    } else if (where < 5) {
      to = {pick(-now.w / 2, screen->width - now.w / 2), pick(-now.h / 2, screen->height - now.h / 2)};
    } else if (where < 12) {
      if (dragged && bench.before_drag() && pick(0, 3) != 0) {
        to = *bench.before_drag();
      } else if (pick(0, 3) == 0) {
        to = creation_place(*screen, now.w, now.h);
      } else {
        to = earlier[static_cast<std::size_t>(pick(0, static_cast<int>(earlier.size()) - 1))];
      }
      to = {std::min(to.x, screen->width - now.w), std::min(to.y, screen->height - now.h)};
    }
    return bench.move_to(to);
  };

  constexpr int kActions = 30;
  for (int action = 0; action < kActions; ++action) {
    const auto now = bench.shown();
    ASSERT_TRUE(now) << "after " << bench.trail();
    const std::size_t done = bench.trail().size();
    const int roll = pick(0, 99);
    bool drag = false;
    if (roll < 25) {
      ASSERT_TRUE(move(*now, false));
    } else if (roll < 33) {
      const int w = pick(160, 480);
      const int h = pick(110, 400);
      ASSERT_TRUE(bench.resize_to(std::min(w, screen->width - now->x), std::min(h, screen->height - now->y)));
    } else if (roll < 60) {
      // A drag by the grip, which must be clear of the pill, to a place on
      // the screen whose pointer path stays clear of it.
      const Place grip = grip_middle(now->w);
      const Place press{now->x + grip.x, now->y + grip.y};
      std::optional<Place> by;
      const Box screen_box{20, 20, screen->width - 20, screen->height - 20};
      for (int attempt = 0; attempt < 100 && !by && screen_box.holds(press) && !pill->holds(press); ++attempt) {
        const Place to{pick(0, screen->width - now->w), pick(0, screen->height - now->h)};
        const Place release{to.x + grip.x, to.y + grip.y};
        const Box path{std::min(press.x, release.x), std::min(press.y, release.y),
                       std::max(press.x, release.x) + 1, std::max(press.y, release.y) + 1};
        if (!path.meets(*pill)) by = Place{release.x - press.x, release.y - press.y};
      }
      if (by) {
        ASSERT_TRUE(bench.drag(*by, roll < 47 ? PinBench::Pace::Flick : PinBench::Pace::Slow));
        drag = true;
      } else {
        // The grip is off the screen or under the pill: another client
        // moves the window clear of both.
        ASSERT_TRUE(bench.move_to({pick(0, screen->width - now->w), pill->bottom + pick(0, 40)}));
      }
    } else {
      if (roll < 80) {
        ASSERT_TRUE(bench.destroy());
      } else if (roll < 90) {
        ASSERT_TRUE(bench.restart());
      } else {
        // Another client moves the window somewhere it fits, and the app is
        // asked to quit the moment it shows there; then it starts again.
        const Place to{pick(0, screen->width - now->w), pick(0, screen->height - now->h)};
        ASSERT_TRUE(bench.quit_right_after_move(to, pick(0, 1) == 0 ? SIGINT : SIGTERM));
        ASSERT_TRUE(bench.start());
      }
      // Most of the time another client moves the new window the moment it shows.
      if (pick(0, 4) < 3) {
        const auto shown = bench.shown();
        ASSERT_TRUE(shown) << "after " << bench.trail();
        ASSERT_TRUE(move(*shown, true));
      }
    }
    dragged = drag;
    const auto kept = bench.rests_where_stored();
    std::string what = bench.trail().substr(done);
    if (what.rfind(", ", 0) == 0) what.erase(0, 2);
    std::cout << "action " << action << ": " << what << ": shown " << describe(bench.shown())
              << ", stored " << describe(bench.stored()) << std::endl;
    EXPECT_TRUE(kept) << "action " << action;
    if (!kept) break;
    if (const auto rested = bench.shown()) earlier.push_back(rested->place());
  }
  EXPECT_TRUE(bench.stop());
}

// --- a drag-out whose window another program destroys -------------------------------------------

// The board before the start: the notes widget alone on the first page,
// over all its cells, so that its grip sits at the top of the grid's middle;
// its id, or "" when the store could not be made.
std::string seed_notes_alone(const testing::UserFolders& folders) {
  fs::create_directories(folders.data_dir());
  auto opened = core::open_core(folders.data_dir(), std::make_shared<fw::SystemTime>());
  if (!opened) return {};
  auto& store = *opened->core->widgets.store();
  auto list = store.list_with_pins();
  if (!list) return {};
  std::string id;
  for (const auto& w : *list) {
    if (w.kind == core::board::WidgetKind::Notes) {
      id = w.id;
    } else if (!store.delete_widget(w.id, 1)) {
      return {};
    }
  }
  if (id.empty() || !store.move_to_page(id, 0, core::board::Rect{0, 0, 12, 6}, 1)) return {};
  return id;
}

// Where to press on the grip of the one tile of the open panel `main`: the
// tile is what the pointer's hover tints; its grip, the dots that show at
// the middle of its top. None when the page never showed them.
std::optional<Place> tile_grip(const Frame& main) {
  const fs::path png = testing::screenshot_dir() / "gtk-pin-drag-out-tile.png";
  std::optional<Place> grip;
  (void)testing::poll_until([&] {
    // Off the panel, then over the tile's lower middle (the page sees the
    // pointer over it only once it moves there).
    const std::string x = std::to_string(main.x + main.w / 2);
    const std::string y = std::to_string(main.y + main.h * 2 / 3);
    if (!testing::run_shell("xdotool mousemove 5 " + std::to_string(main.y + main.h + 100) + " sleep 0.3")) return false;
    const auto away = testing::screenshot(png);
    if (!testing::run_shell("xdotool mousemove " + x + " " + y + " sleep 0.05 mousemove " + x + " " + y + " sleep 0.3")) {
      return false;
    }
    const auto over = testing::screenshot(png);
    if (!away || !over || away->width != over->width || away->height != over->height) return false;
    // The tile: the rows the tint changes across half the panel's width or
    // more (the face's eyes, which follow the pointer, change a few pixels).
    int top = -1;
    int left = over->width;
    int right = -1;
    for (int row = std::max(main.y, 0); row < std::min(main.y + main.h, over->height); ++row) {
      int changed = 0;
      int row_left = over->width;
      int row_right = -1;
      for (int col = std::max(main.x, 0); col < std::min(main.x + main.w, over->width); ++col) {
        if (!testing::differs(over->at(col, row), away->at(col, row))) continue;
        ++changed;
        row_left = std::min(row_left, col);
        row_right = std::max(row_right, col);
      }
      if (changed < main.w / 2) continue;
      if (top < 0) top = row;
      left = std::min(left, row_left);
      right = std::max(right, row_right);
    }
    if (top < 0) return false;
    // The grip's dots: in the middle 25 pixels of the tile's top rows, what
    // differs from the tinted tile beside them.
    const int middle = (left + right) / 2;
    int first = -1;
    int last = -1;
    for (int row = top; row < top + 40 && row < over->height; ++row) {
      for (int col = middle - 12; col <= middle + 12; ++col) {
        if (testing::differs(over->at(col, row), over->at(middle - 40, row))) {
          if (first < 0) first = row;
          last = row;
          break;
        }
      }
    }
    if (first < 0) return false;
    grip = Place{middle, (first + last) / 2};
    return true;
  }, 120s);
  return grip;
}

// A board widget dragged out of the open panel by its grip with the real
// pointer; another program destroys the new window in the middle of the drag
// (xdotool windowclose); the button goes up away from the panel. The pin is
// stored, and it has its window again, one, resting where the row says.
TEST(PinDragOutGtk, AWidgetWhoseNewWindowAnotherProgramDestroysDuringTheDragEndsAsAPinWithAWindow) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --wm";
  const auto screen = testing::screen_size();
  ASSERT_TRUE(screen) << "the screen's size cannot be read";
  testing::UserFolders folders;
  const std::string id = seed_notes_alone(folders);
  ASSERT_FALSE(id.empty());
  const fs::path db = folders.data_dir() / "tobri.db";
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}});
  const auto everything = [&] { return app.output() + app.errors(); };

  ASSERT_TRUE(app.wait_for_output([](const std::string& out) { return out.find("toggle hotkey: ") != std::string::npos; },
                                  60s))
      << everything();
  std::optional<std::string> main_id;
  ASSERT_TRUE(testing::poll_until([&] { return (main_id = testing::visible_window(kMainTitle)).has_value(); }, 60s))
      << everything();
  ASSERT_TRUE(testing::pin_panel_open(app)) << everything();
  // The panel opened: window `main` has grown from the pill.
  std::optional<Frame> main;
  ASSERT_TRUE(testing::poll_until([&] { return (main = shown_frame(*main_id)) && main->h > 200; }, 60s))
      << describe(main) << "\n" << everything();
  const auto grip = tile_grip(*main);
  ASSERT_TRUE(grip) << "no tile grip in the panel at " << describe(main) << "\n" << everything();

  // Pressed on the grip, the pointer goes down out of the panel in steps of
  // 0.1 s; the app shows the new window under it.
  const int below = std::min(main->y + main->h + 120, screen->height - 300);
  const auto step_to = [&](int x, int y) { return " sleep 0.1 mousemove " + std::to_string(x) + " " + std::to_string(y); };
  std::string out_of_the_panel =
      "xdotool mousemove " + std::to_string(grip->x) + " " + std::to_string(grip->y) + " sleep 0.2 mousedown 1";
  for (int i = 1; i <= 7; ++i) out_of_the_panel += step_to(grip->x - 20 * i, grip->y + (below - grip->y) * i / 7);
  const bool dragged = testing::run_shell(out_of_the_panel).has_value();
  std::optional<std::string> window;
  const bool shown = dragged && testing::poll_until([&] { return (window = testing::visible_window(kPinTitle)).has_value(); }, 60s);
  // Another program destroys it; the drag goes on and ends on the bare desktop.
  const bool destroyed = shown && testing::run_shell("xdotool windowclose " + *window).has_value();
  std::string to_the_end = "xdotool";
  for (int i = 1; i <= 8; ++i) to_the_end += step_to(grip->x - 140 - 10 * i, below + 10 * i);
  to_the_end += " sleep 0.1 mouseup 1";
  const bool released = testing::run_shell(destroyed ? to_the_end : "xdotool mouseup 1").has_value();
  ASSERT_TRUE(dragged && shown) << "no window for the dragged widget (pressed at " << describe(*grip)
                                << ", the panel at " << describe(main) << ")\n" << everything();
  ASSERT_TRUE(destroyed && released) << "xdotool could not destroy the window or go on";

  // The drop stores the pin...
  ASSERT_TRUE(testing::poll_until([&] { return stored_frame(db, id).has_value(); }, 60s))
      << "the pin was not stored\n" << everything();
  // ... and the pin has a window again.
  std::optional<std::string> remade;
  ASSERT_TRUE(testing::poll_until([&] { return (remade = testing::visible_window(kPinTitle)).has_value(); }, 60s))
      << "the stored pin " << describe(stored_frame(db, id)) << " has no window\n" << everything();
  const Rest rest = come_to_rest(db, id, *remade);
  EXPECT_TRUE(rest.reached) << "shown " << describe(rest.shown) << ", stored " << describe(rest.stored);
  EXPECT_TRUE(rest.shown.has_value());
  EXPECT_EQ(rest.stored, rest.shown) << "the row says " << describe(rest.stored) << ", the window shows at "
                                     << describe(rest.shown);
  // (xdotool's search fails when a window goes away while it looks, so it looks again.)
  std::optional<std::string> windows;
  ASSERT_TRUE(testing::poll_until([&] {
    return (windows = testing::run_shell("xdotool search --onlyvisible --name '^" + std::string(kPinTitle) + "$'"))
        .has_value();
  }));
  EXPECT_EQ(std::count(windows->begin(), windows->end(), '\n'), 1) << *windows;
  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
}

// --- a note typed in a pinned widget when the app quits -------------------------------------------

// The text of the notes of widget `id`, read from the database file of an
// app that has ended; their bodies one after the other.
std::string note_text(const fs::path& db_path, const std::string& id) {
  sqlite3* db = nullptr;
  std::string text;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select body from notes where widget_id = ?", -1, &stmt, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        if (const auto* body = sqlite3_column_text(stmt, 0)) text += reinterpret_cast<const char*>(body);
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return text;
}

// A note typed into the pinned notes widget, still being typed (so its page
// has not saved it yet) when the app is asked to quit (SIGINT) the moment the
// screen shows the first letters: the app ends with code 0 once the page has
// saved it, and the note holds what the page had of the text.
TEST(PinNotesGtk, TextTypedInAPinnedNoteIsStoredWhenTheAppQuitsWhileItIsTyped) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --wm";
  ASSERT_TRUE(testing::stop_key_repeat());
  const std::string typed = "typed while the app quits, letter after letter, for some seconds";
  // Round after round: which of the pages speaks first after the quit
  // request is the window system's and the engine's affair.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing::UserFolders folders;
    const std::string id = seed(folders, kUsual);
    ASSERT_FALSE(id.empty());
    testing::AppProcess app(folders, {}, {{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}});
    const auto everything = [&] { return app.output() + app.errors(); };
    // Both pages answer through the bridge: they listen for the quit.
    ASSERT_TRUE(app.wait_for_output(
        [&](const std::string& out) {
          return out.find("window `main`: the page answered ") != std::string::npos &&
                 out.find("window `pin-" + id + "`: the page answered ") != std::string::npos;
        },
        120s))
        << everything();
    std::optional<std::string> window;
    ASSERT_TRUE(testing::poll_until([&] { return (window = testing::visible_window(kPinTitle)).has_value(); }, 60s));
    std::optional<Frame> frame;
    ASSERT_TRUE(testing::poll_until([&] { return (frame = shown_frame(*window)) && frame->place() == kUsual.place(); }, 60s))
        << describe(frame);

    // The note's editor, under the tile's header: drawn once its placeholder
    // shows (pixels unlike its corner's).
    const fs::path png = testing::screenshot_dir() / "gtk-pin-note-typed.png";
    const testing::Box editor{frame->x + 12, frame->y + 40, frame->x + frame->w - 12, frame->y + frame->h - 40};
    const auto differing = [&](const testing::Shot& a, const testing::Shot& b) {
      int n = 0;
      for (int y = editor.top; y <= editor.bottom; ++y) {
        for (int x = editor.left; x <= editor.right; ++x) n += testing::differs(a.at(x, y), b.at(x, y)) ? 1 : 0;
      }
      return n;
    };
    const auto drawn = [&](const testing::Shot& shot) {
      int n = 0;
      for (int y = editor.top; y <= editor.bottom; ++y) {
        for (int x = editor.left; x <= editor.right; ++x) {
          n += testing::differs(shot.at(x, y), shot.at(editor.left, editor.top)) ? 1 : 0;
        }
      }
      return n > 100;
    };
    std::optional<testing::Shot> before;
    ASSERT_TRUE(testing::poll_until([&] { return (before = testing::screenshot(png)) && drawn(*before); }, 120s))
        << "the note's editor never showed\n" << everything();
    ASSERT_TRUE(testing::run_shell("xdotool mousemove " + std::to_string(frame->x + 60) + " " +
                                   std::to_string(frame->y + 70) + " click 1"));
    // Typed one letter every 100 ms, in the background: the page's note is
    // never 400 ms quiet, so it does not save by itself while letters come.
    // The quit comes the moment the screen shows the first ones.
    auto typing = std::async(std::launch::async,
                             [&] { return testing::run_shell("xdotool type --delay 100 '" + typed + "'"); });
    std::optional<testing::Shot> now;
    const bool shown = testing::poll_until([&] { return (now = testing::screenshot(png)) && differing(*now, *before) > 150; }, 60s);
    app.signal(SIGINT);
    const auto code = app.wait(60s);
    // The typing ends by itself; waited for, so that it types into nothing else.
    const bool typed_all = typing.get().has_value();
    ASSERT_TRUE(typed_all) << "xdotool could not type";
    ASSERT_TRUE(shown) << "the typing never showed\n" << everything();
    ASSERT_EQ(code, 0) << everything();
    // Some of the typed text. (The first letters may come before the click
    // has given the editor the focus.)
    const std::string note = note_text(folders.data_dir() / "tobri.db", id);
    EXPECT_TRUE(!note.empty() && typed.find(note.substr(0, 3)) != std::string::npos)
        << "stored \"" << note << "\", not the typed text\n" << everything();
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace tobri::desktop
