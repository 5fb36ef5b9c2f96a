// The built app on the GTK backend, on a private X display with a window
// manager (openbox), its windows closed from outside: the window manager's
// close (what Alt+F4 does, asked for with _NET_CLOSE_WINDOW so that it reaches
// the window whatever has the focus; the window manager sends
// WM_DELETE_WINDOW) and another client destroying
// the window (xdotool windowclose), on window `main`, a pinned widget's
// window, the settings window and the break overlay. The app lives on;
// window `main` and the pin refuse the close and are made again after a
// destroy; the settings window and the overlay close; GLib reports nothing
// critical; and the open shortcut still opens the panel afterwards.
//
// The break comes from the timer's own toast: a focus phase that ended
// before the start is ended by the timer's first turn, whose notification
// (sent to a notification server of the test's own on the private session
// bus) has its "Start break" button clicked once the app is set up.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/board/widget.h"
#include "core/core_state.h"
#include "desktop/testing/display.h"
#include "desktop/testing/process.h"
#include "framework/gtk/testing/fake_bus_service.h"
#include "framework/time.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMainTitle = "Tobri Galdrum";
constexpr const char* kPinTitle = "Tobri Galdrum widget";
constexpr const char* kSettingsTitle = "Tobri Galdrum Settings";
constexpr const char* kOverlayTitle = "Break";

constexpr const char* kNotificationsXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "</interface></node>";

// A notification server that keeps the button of each notification by its
// label, and clicks one when the test asks.
class FakeNotifications {
 public:
  bool up() const { return bus_.up(); }

  // The notification id and the key of the first button labelled `label`.
  std::optional<std::pair<uint32_t, std::string>> button(const std::string& label) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, buttons] : shown_) {
      for (std::size_t i = 0; i + 1 < buttons.size(); i += 2) {
        if (buttons[i + 1] == label) return std::make_pair(id, buttons[i]);
      }
    }
    return std::nullopt;
  }
  bool click(uint32_t id, const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (connection_ == nullptr) return false;
    return g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                         "org.freedesktop.Notifications", "ActionInvoked",
                                         g_variant_new("(us)", id, key.c_str()), nullptr) != FALSE;
  }

 private:
  static void on_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeNotifications*>(data);
    if (g_strcmp0(method, "Notify") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
      return;
    }
    const gchar *app, *icon, *summary, *body;
    guint32 replaces = 0;
    GVariantIter* actions;
    GVariant* hints;
    gint32 timeout;
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    std::vector<std::string> buttons;
    const gchar* action;
    while (g_variant_iter_next(actions, "&s", &action)) buttons.emplace_back(action);
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    uint32_t id = 0;
    {
      std::lock_guard lock(self->mutex_);
      self->connection_ = connection;
      id = replaces != 0 ? replaces : ++self->last_id_;
      self->shown_.emplace_back(id, std::move(buttons));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  }

  static constexpr GDBusInterfaceVTable kVtable{&FakeNotifications::on_call, nullptr, nullptr, {}};

  mutable std::mutex mutex_;
  GDBusConnection* connection_ = nullptr;  // the service's own, alive as long as it runs
  uint32_t last_id_ = 0;
  std::vector<std::pair<uint32_t, std::vector<std::string>>> shown_;
  fw::gtk::testing::FakeBusService bus_{kNotificationsXml, {{"/org/freedesktop/Notifications", 0}}, &kVtable, this,
                                        "org.freedesktop.Notifications"};
};

// Before the start: the tasks widget pinned on top of other windows; the
// break overlay on, without sound; a focus phase of 1 s that is over by the
// time the app runs.
void seed(const testing::UserFolders& folders) {
  std::filesystem::create_directories(folders.data_dir());
  auto opened = core::open_core(folders.data_dir(), std::make_shared<fw::SystemTime>());
  ASSERT_TRUE(opened) << opened.error().debug();
  core::Core& core = *opened->core;
  auto list = core.widgets.store()->list_with_pins();
  ASSERT_TRUE(list);
  std::string tasks;
  for (const auto& w : *list) {
    if (w.kind == core::board::WidgetKind::Tasks) tasks = w.id;
  }
  ASSERT_FALSE(tasks.empty());
  ASSERT_TRUE(core.widgets.store()->pin(tasks, {core::board::PinLayer::Top, {200, 150, 320, 240}, true}, 1));
  auto settings = core.timer.load_timer_settings();
  ASSERT_TRUE(settings);
  settings->break_overlay = true;
  settings->sound = core::timer::TimerSound::None;
  ASSERT_TRUE(core.timer.save_timer_settings(*settings));
  ASSERT_TRUE(core.timer.start_pomodoro(1000, std::nullopt));
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool viewable(const std::string& id) {
  const auto info = testing::run_shell("xwininfo -id " + id + " 2>/dev/null");
  return info && info->find("IsViewable") != std::string::npos;
}

enum class Outside { Close, Destroy };
enum class Outcome {
  Stays,  // the same window, still shown; the app says why
  Back,   // another window of the same title, shown
  Gone,   // no longer shown
};

struct Row {
  const char* title;
  Outcome on_close;
  Outcome on_destroy;
  const char* stays_line;  // what the app writes when it refuses the close
};

void close_each_window(Outside how) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --wm";
  FakeNotifications notifications;
  ASSERT_TRUE(notifications.up());
  testing::UserFolders folders;
  seed(folders);
  if (::testing::Test::HasFatalFailure()) return;
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}});
  const auto everything = [&] { return app.output() + app.errors(); };

  // Set up: window `main` and the pin shown (the pins are the set-up's last step).
  ASSERT_TRUE(testing::poll_until([] { return testing::visible_window(kMainTitle).has_value(); }, 60s)) << everything();
  ASSERT_TRUE(testing::poll_until([] { return testing::visible_window(kPinTitle).has_value(); }, 60s)) << everything();
  // The break, started from the timer's toast: the overlay covers the screen.
  std::optional<std::pair<uint32_t, std::string>> start_break;
  ASSERT_TRUE(testing::poll_until([&] { return (start_break = notifications.button("Start break")).has_value(); }, 60s))
      << everything();
  ASSERT_TRUE(notifications.click(start_break->first, start_break->second));
  ASSERT_TRUE(testing::poll_until([] { return testing::visible_window(kOverlayTitle).has_value(); }, 60s))
      << everything();
  // The settings window, asked for by a second start with an install link.
  {
    testing::AppProcess second(folders, {"tobri-galdrum://plugin/install?id=acme.weather"}, {{"DISPLAY", display}});
    ASSERT_EQ(second.wait(60s), 0) << second.output() << second.errors();
  }
  ASSERT_TRUE(testing::poll_until([] { return testing::visible_window(kSettingsTitle).has_value(); }, 60s))
      << everything();

  for (const Row& row : {
           Row{kMainTitle, Outcome::Stays, Outcome::Back, "window main stays open"},
           Row{kPinTitle, Outcome::Stays, Outcome::Back, "stays open: only its own commands close it"},
           Row{kSettingsTitle, Outcome::Gone, Outcome::Gone, nullptr},
           Row{kOverlayTitle, Outcome::Gone, Outcome::Gone, nullptr},
       }) {
    const std::string what = std::string(row.title) + (how == Outside::Close ? " closed" : " destroyed");
    std::optional<std::string> id;
    ASSERT_TRUE(testing::poll_until([&] { return (id = testing::visible_window(row.title)).has_value(); }))
        << what << "\n" << everything();
    const std::size_t stays_before = row.stays_line != nullptr ? count_of(app.output(), row.stays_line) : 0;
    if (how == Outside::Close) {
      ASSERT_TRUE(testing::close_as_window_manager(*id)) << what;
    } else {
      ASSERT_TRUE(testing::run_shell("xdotool windowclose " + *id)) << what;
    }
    switch (how == Outside::Close ? row.on_close : row.on_destroy) {
      case Outcome::Stays:
        EXPECT_TRUE(testing::poll_until([&] { return count_of(app.output(), row.stays_line) > stays_before; }, 60s))
            << what << "\n" << everything();
        EXPECT_TRUE(viewable(*id)) << what << "\n" << everything();
        break;
      case Outcome::Back:
        EXPECT_TRUE(testing::another_visible_window(row.title, *id)) << what << "\n" << everything();
        EXPECT_FALSE(testing::run_shell("xwininfo -id " + *id + " 2>/dev/null")) << what;
        break;
      case Outcome::Gone:
        EXPECT_TRUE(testing::poll_until([&] { return !viewable(*id); }, 60s)) << what << "\n" << everything();
        break;
    }
    EXPECT_FALSE(app.wait(0ms)) << what << "\n" << everything();
  }

  // Window `main` (made again or not) still opens on the shortcut, at the top centre.
  // (xdotool's search fails when a window goes away while it looks, so it looks again.)
  std::optional<std::string> main;
  ASSERT_TRUE(testing::poll_until([&] { return (main = testing::visible_window(kMainTitle)).has_value(); }))
      << everything();
  const auto at = testing::shell_values(testing::run_shell("xdotool getwindowgeometry --shell " + *main).value_or(""));
  const auto screen = testing::screen_size();
  ASSERT_TRUE(screen);
  EXPECT_EQ(at.at("Y"), 0);
  EXPECT_EQ(at.at("X"), (screen->width - at.at("WIDTH")) / 2);
  EXPECT_TRUE(testing::pin_panel_open(app)) << everything();
  EXPECT_EQ(everything().find("CRITICAL"), std::string::npos) << everything();
  EXPECT_EQ(app.output().find("shutting down"), std::string::npos) << everything();
  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
}

TEST(WindowsClosedOnTheDesktopGtk, TheWindowManagersCloseLeavesMainAndThePinAndClosesSettingsAndTheOverlay) {
  close_each_window(Outside::Close);
}

TEST(WindowsClosedOnTheDesktopGtk, DestroyedFromOutsideMainAndThePinComeBackWhileSettingsAndTheOverlayStayClosed) {
  close_each_window(Outside::Destroy);
}

}  // namespace
}  // namespace tobri::desktop
