// Notifications on the GTK backend against a small notification server of the
// test's own on the private session bus: what the server is sent, replacing a
// notification by id, and clicks (the ActionInvoked signal) reaching the app.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "framework/gtk/gtk_backend.h"
#include "framework/gtk/notification_client.h"
#include "framework/gtk/testing/fake_bus_service.h"
#include "framework/notifications.h"
#include "framework/testing/test_env.h"

namespace tobri::fw::gtk {
namespace {

constexpr const char* kXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

// A notification server on its own thread and connection. Each Notify is
// recorded and answered with a new id (or the replaced one); then the server
// clicks the action key it was told to click, if any.
class FakeServer {
 public:
  struct Call {
    std::string app;
    std::string icon;
    std::string desktop_entry;  // the hint of that name, "" when not sent
    std::optional<bool> suppress_sound;  // the hint of that name, when sent
    uint32_t replaces;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
  };

  bool up() const { return bus_.up(); }

  // The key clicked after the next Notify ("" for none).
  void click_next(std::string key) {
    std::lock_guard lock(mutex_);
    click_ = std::move(key);
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static void on_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeServer*>(data);
    if (g_strcmp0(method, "Notify") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
      return;
    }
    Call call;
    const gchar *app, *icon, *summary, *body;
    GVariantIter* actions;
    GVariant* hints;
    gint32 timeout;
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &call.replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    call.app = app;
    call.icon = icon;
    const gchar* entry = nullptr;
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) call.desktop_entry = entry;
    gboolean suppress = FALSE;
    if (g_variant_lookup(hints, "suppress-sound", "b", &suppress)) call.suppress_sound = suppress != FALSE;
    call.summary = summary;
    call.body = body;
    const gchar* action;
    while (g_variant_iter_next(actions, "&s", &action)) call.actions.emplace_back(action);
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    std::string click;
    uint32_t id = 0;
    {
      std::lock_guard lock(self->mutex_);
      id = call.replaces != 0 ? call.replaces : ++self->last_id_;
      self->calls_.push_back(std::move(call));
      click = std::exchange(self->click_, "");
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    if (!click.empty()) {
      g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "ActionInvoked",
                                    g_variant_new("(us)", id, click.c_str()), nullptr);
      g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "NotificationClosed",
                                    g_variant_new("(uu)", id, 2u), nullptr);
    }
  }

  static constexpr GDBusInterfaceVTable kVtable{&FakeServer::on_call, nullptr, nullptr, {}};

  mutable std::mutex mutex_;
  std::string click_;
  uint32_t last_id_ = 40;
  std::vector<Call> calls_;
  testing::FakeBusService bus_{kXml, {{"/org/freedesktop/Notifications", 0}}, &kVtable, this,
                               "org.freedesktop.Notifications"};
};

using Click = std::pair<std::string, std::string>;

// Shows each notification in turn from the main thread and collects the
// clicks until `clicks_expected` have come.
std::vector<Click> show(const std::vector<Notification>& notifications, std::size_t clicks_expected,
                        std::vector<std::string>* failures = nullptr, GtkOptions options = {}) {
  fw::testing::TestEnv env;
  if (!open_display()) throw std::runtime_error("no display: run under scripts/with-display.sh");
  options.app_name = "Tobri Test";
  Builder builder(std::make_unique<GtkBackend>(options));
  auto app = std::move(builder).build(fw::testing::TestEnv::config());
  if (!app) throw std::runtime_error(app.error().message);
  std::vector<Click> clicks;
  (*app)->run([&](const AppHandle& handle, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    handle.notifications().on_action([&clicks, handle, clicks_expected](const std::string& id, const std::string& action) {
      clicks.emplace_back(id, action);
      if (clicks.size() == clicks_expected) handle.exit(0);
    });
    for (const auto& n : notifications) {
      auto shown = handle.notifications().notify(n);
      if (!shown && failures != nullptr) failures->push_back(shown.error().message);
    }
    if (clicks_expected == 0) handle.exit(0);
  });
  return clicks;
}

Notification timer_notification() {
  Notification n;
  n.id = "timer";
  n.title = "Focus finished";
  n.body = "Time for a break.";
  n.actions = {{"snooze", "Snooze 5 min"}, {"stop", "Stop"}};
  return n;
}

TEST(GtkNotifications, AButtonClickReachesTheAppWithTheNotificationsAndTheButtonsIds) {
  FakeServer server;
  ASSERT_TRUE(server.up());
  server.click_next(NotificationClient::button_key("stop"));
  const auto clicks = show({timer_notification()}, 1);
  EXPECT_EQ(clicks, (std::vector<Click>{{"timer", "stop"}}));
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].app, "Tobri Test");
  EXPECT_EQ(calls[0].icon, "");  // an app without an icon names none
  EXPECT_EQ(calls[0].desktop_entry, "");
  EXPECT_EQ(calls[0].replaces, 0u);
  EXPECT_EQ(calls[0].summary, "Focus finished");
  EXPECT_EQ(calls[0].body, "Time for a break.");
  EXPECT_EQ(calls[0].actions,
            (std::vector<std::string>{"default", "", "button:snooze", "Snooze 5 min", "button:stop", "Stop"}));
  EXPECT_EQ(calls[0].suppress_sound, std::nullopt);  // the server's sound is welcome
}

// A notification whose sound the app plays itself asks the server for none of its own.
TEST(GtkNotifications, ASilentNotificationAsksTheServerToPlayNoSound) {
  FakeServer server;
  ASSERT_TRUE(server.up());
  Notification silent = timer_notification();
  silent.silent = true;
  show({silent}, 0);
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].suppress_sound, std::optional<bool>(true));
}

TEST(GtkNotifications, AClickOnTheNotificationItselfIsTheEmptyAction) {
  FakeServer server;
  ASSERT_TRUE(server.up());
  Notification n;
  n.title = "Plug-in news";  // no id: the framework names it
  server.click_next("default");
  const auto clicks = show({n}, 1);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].first.rfind("tobri-", 0), 0u) << clicks[0].first;
  EXPECT_EQ(clicks[0].second, "");
}

TEST(GtkNotifications, ANotificationWithTheIdOfAnEarlierOneReplacesIt) {
  FakeServer server;
  ASSERT_TRUE(server.up());
  Notification other = timer_notification();
  other.id = "media";
  Notification again = timer_notification();
  again.body = "Break over.";
  server.click_next("");
  std::vector<std::string> failures;
  show({timer_notification(), other, again}, 0, &failures);
  EXPECT_TRUE(failures.empty());
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].replaces, 0u);
  EXPECT_EQ(calls[1].replaces, 0u);
  EXPECT_EQ(calls[2].replaces, 41u);  // the server's id for "timer"
  EXPECT_EQ(calls[2].body, "Break over.");
}

// The app's icon by its file where the icon themes folder holds it, else by
// its name; the desktop entry as the hint of that name.
TEST(GtkNotifications, NotificationsNameTheAppsIconAndDesktopEntry) {
  FakeServer server;
  ASSERT_TRUE(server.up());
  char folder_template[] = "/tmp/tobri-icons-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::filesystem::path themes = folder_template;
  const std::filesystem::path file = themes / "hicolor" / "128x128" / "apps" / "tobri-test.png";
  std::filesystem::create_directories(file.parent_path());
  GtkOptions options;
  options.icon_name = "tobri-test";
  options.icon_themes = themes;
  options.desktop_entry = "tobri-test";
  show({timer_notification()}, 0, nullptr, options);  // no file yet: the name
  std::ofstream(file) << "png";
  show({timer_notification()}, 0, nullptr, options);
  std::filesystem::remove_all(themes);
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].icon, "tobri-test");
  EXPECT_EQ(calls[1].icon, "file://" + file.string());
  EXPECT_EQ(calls[0].desktop_entry, "tobri-test");
  EXPECT_EQ(calls[1].desktop_entry, "tobri-test");
}

TEST(GtkNotifications, WithoutAServerTheNotificationFails) {
  std::vector<std::string> failures;
  show({timer_notification()}, 0, &failures);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("not shown"), std::string::npos) << failures[0];
}

TEST(GtkNotifications, KeysTheServerSendsBackMapToActions) {
  EXPECT_EQ(NotificationClient::action_for_key("default"), std::string());
  EXPECT_EQ(NotificationClient::action_for_key(NotificationClient::button_key("default")), "default");
  EXPECT_EQ(NotificationClient::action_for_key("button:"), "");
  EXPECT_FALSE(NotificationClient::action_for_key("snooze"));
}

}  // namespace
}  // namespace tobri::fw::gtk
