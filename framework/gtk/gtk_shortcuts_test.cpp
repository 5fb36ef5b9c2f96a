// Global shortcuts on a real X display with a window manager: a combination
// typed with xdotool reaches the shortcut handler once per press, whatever
// Shift makes of its key's symbol (` becomes ~, o becomes O) and whichever
// lock keys are on; a combination the app lets go no longer fires; one that
// another client holds is refused as in use.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/gtk_backend.h"
#include "framework/testing/test_env.h"

// Last: Xlib defines Status as a macro, which the framework's type of that
// name must not meet.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace tobri::fw::gtk {
namespace {

using fw::testing::TestEnv;
using namespace std::chrono_literals;

// Generous: the display answers in its own time on a busy machine.
constexpr auto kDeadline = 30s;

// An app on the GTK backend that records every press and release of its
// shortcuts ("Control+Shift+KeyO pressed"). Its steps run on a thread of
// their own while the main thread runs the event loop.
class ShortcutsApp {
 public:
  ShortcutsApp() {
    if (!open_display()) throw std::runtime_error("no display: run under scripts/with-display.sh");
    Builder builder(std::make_unique<GtkBackend>(GtkOptions{}));
    builder.shortcut_handler([this](const AppHandle&, const Shortcut& shortcut, ShortcutState state) {
      std::lock_guard lock(mutex_);
      seen_.push_back(shortcut.text() + (state == ShortcutState::Pressed ? " pressed" : " released"));
      changed_.notify_all();
    });
    auto built = std::move(builder).build(TestEnv::config());
    if (!built) throw std::runtime_error(built.error().message);
    app_ = std::move(built).value();
  }

  // Runs `steps`; the app exits when they end, however they end.
  void run(std::function<void(const AppHandle&)> steps) {
    std::jthread driver;
    app_->run([&](const AppHandle& app, const RunEvent& event) {
      if (event.kind != RunEvent::Kind::Ready) return;
      driver = std::jthread([app, &steps] {
        struct ExitAtEnd {
          AppHandle app;
          ~ExitAtEnd() { app.exit(0); }
        } exit_at_end{app};
        steps(app);
      });
    });
  }

  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Waits until `event` has come `count` times.
  bool wait_for(const std::string& event, std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] {
      return static_cast<std::size_t>(std::count(seen_.begin(), seen_.end(), event)) >= count;
    });
  }

 private:
  TestEnv env_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
  std::unique_ptr<App> app_;
};

bool xdotool_key(const std::string& keys) {
  return std::system(fmt::format("xdotool key {}", keys).c_str()) == 0;
}

// A client of the test's own on the display.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("no display: run under scripts/with-display.sh");
  }
  ~OtherClient() { XCloseDisplay(display_); }
  Display* display() const { return display_; }

  // The modifier mask the key with this symbol sets.
  unsigned mask_of(KeySym modifier_key) const { return XkbKeysymToModifiers(display_, modifier_key); }

  // Turns a lock key on or off the way a user does, pressing it, and waits
  // until the server says it is so.
  bool set_lock(const char* key_name, KeySym key, bool on) const {
    const unsigned mask = mask_of(key);
    if (mask == 0) return false;
    if (locked(mask) != on && !xdotool_key(key_name)) return false;
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (locked(mask) != on) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  bool locks_off() const {
    return set_lock("Num_Lock", XK_Num_Lock, false) && set_lock("Caps_Lock", XK_Caps_Lock, false);
  }

 private:
  bool locked(unsigned mask) const {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return (state.locked_mods & mask) != 0;
  }
  Display* display_;
};

struct Combination {
  const char* accelerator;
  const char* keys;  // as xdotool types them
};

// With Shift the key's symbol changes (` to ~, o to O, 1 to !); without it
// the symbol stays.
const std::vector<Combination> kCombinations{
    {"Alt+Shift+Backquote", "alt+shift+grave"},
    {"Control+Shift+KeyO", "ctrl+shift+o"},
    {"Control+Shift+Digit1", "ctrl+shift+1"},
    {"Alt+Backquote", "alt+grave"},
    {"Control+Alt+KeyH", "ctrl+alt+h"},
};

// Typed after each combination: the display reports events in order, so
// once its release has come, whatever the combination brought has come too.
constexpr Combination kMarker{"Control+Alt+KeyZ", "ctrl+alt+z"};

struct Locks {
  const char* what;
  bool num_lock;
  bool caps_lock;
};

TEST(GtkShortcuts, EachPressReachesTheHandlerOnceWithShiftAndWithTheLockKeysOnAndALetGoShortcutStaysQuiet) {
  OtherClient other;
  ShortcutsApp app;
  std::vector<std::string> expected;
  std::size_t markers = 0;
  // Types a combination and the marker after it; false when the marker
  // did not come through.
  const auto type = [&](const Combination& combination) {
    if (!xdotool_key(combination.keys) || !xdotool_key(kMarker.keys)) return false;
    expected.push_back(std::string(kMarker.accelerator) + " pressed");
    expected.push_back(std::string(kMarker.accelerator) + " released");
    return app.wait_for(std::string(kMarker.accelerator) + " released", ++markers);
  };
  app.run([&](const AppHandle& handle) {
    // However the steps end, the next test finds the lock keys off.
    struct LocksOffAtEnd {
      const OtherClient& other;
      ~LocksOffAtEnd() { EXPECT_TRUE(other.locks_off()); }
    } locks_off_at_end{other};
    for (const auto& combination : kCombinations) {
      const auto taken = handle.shortcuts().register_shortcut(combination.accelerator);
      ASSERT_TRUE(taken) << combination.accelerator << ": " << taken.error().message;
    }
    const auto taken = handle.shortcuts().register_shortcut(kMarker.accelerator);
    ASSERT_TRUE(taken) << taken.error().message;
    for (const Locks locks : {Locks{"no lock key", false, false}, Locks{"NumLock on", true, false},
                              Locks{"CapsLock on", false, true}, Locks{"NumLock and CapsLock on", true, true}}) {
      ASSERT_TRUE(other.set_lock("Num_Lock", XK_Num_Lock, locks.num_lock)) << locks.what;
      ASSERT_TRUE(other.set_lock("Caps_Lock", XK_Caps_Lock, locks.caps_lock)) << locks.what;
      for (const auto& combination : kCombinations) {
        expected.push_back(fmt::format("{} pressed", combination.accelerator));
        expected.push_back(fmt::format("{} released", combination.accelerator));
        ASSERT_TRUE(type(combination)) << locks.what << ", " << combination.accelerator;
      }
    }
    ASSERT_TRUE(other.locks_off());

    // Let go, a combination reaches the handler no more.
    const auto released = handle.shortcuts().unregister_shortcut("Control+Shift+KeyO");
    ASSERT_TRUE(released) << released.error().message;
    EXPECT_FALSE(handle.shortcuts().is_registered("Control+Shift+KeyO"));
    ASSERT_TRUE(type(Combination{"Control+Shift+KeyO", "ctrl+shift+o"}));
  });
  EXPECT_EQ(app.seen(), expected);
}

TEST(GtkShortcuts, ACombinationAnotherClientHoldsIsRefusedAsInUseAndCanBeTakenOnceItIsFree) {
  OtherClient other;
  ASSERT_TRUE(other.locks_off());
  Display* display = other.display();
  const KeyCode j = XKeysymToKeycode(display, XK_j);
  ASSERT_NE(j, 0);
  const unsigned control_alt = ControlMask | other.mask_of(XK_Alt_L);
  XGrabKey(display, j, control_alt, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);

  ShortcutsApp app;
  app.run([&](const AppHandle& handle) {
    const auto refused = handle.shortcuts().register_shortcut("Control+Alt+KeyJ");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Control+Alt+KeyJ is in use by another program");
    EXPECT_FALSE(handle.shortcuts().is_registered("Control+Alt+KeyJ"));

    XUngrabKey(display, j, control_alt, DefaultRootWindow(display));
    XSync(display, False);
    const auto taken = handle.shortcuts().register_shortcut("Control+Alt+KeyJ");
    ASSERT_TRUE(taken) << taken.error().message;
    ASSERT_TRUE(xdotool_key("ctrl+alt+j"));
    EXPECT_TRUE(app.wait_for("Control+Alt+KeyJ released", 1));
  });
  EXPECT_EQ(app.seen(), (std::vector<std::string>{"Control+Alt+KeyJ pressed", "Control+Alt+KeyJ released"}));
}

}  // namespace
}  // namespace tobri::fw::gtk
