// The built app meeting a desktop on a private X display and session bus:
// its tray item, seen over D-Bus by a status notifier watcher of the test's
// own, names an icon that resolves to a file; its windows carry the app's
// icon (_NET_WM_ICON); a shutdown announced by a login manager of the
// test's own (standing in for systemd-logind on the system bus) finds the app
// holding a delay inhibitor, which it lets go once the pages have saved; and
// a session manager of the test's own hears the app agree to end the session
// at once and answer the session's end only once the data is flushed.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/testing/display.h"
#include "desktop/testing/process.h"
#include "framework/gtk/testing/fake_bus_service.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

// --- a status notifier watcher --------------------------------------------------------------

constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

// Records each item that registers: the bus name it registered from and the
// object path (or name) it gave.
class FakeWatcher {
 public:
  struct Item {
    std::string sender;
    std::string path;
  };

  bool up() const { return bus_.up(); }
  std::optional<Item> first_item() const {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    return items_.front();
  }

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* path = nullptr;
      g_variant_get(parameters, "(&s)", &path);
      std::lock_guard lock(self->mutex_);
      self->items_.push_back({sender, path});
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError**, gpointer) {
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  static constexpr GDBusInterfaceVTable kVtable{&FakeWatcher::on_call, &FakeWatcher::on_property, nullptr, {}};

  mutable std::mutex mutex_;
  std::vector<Item> items_;
  fw::gtk::testing::FakeBusService bus_{kWatcherXml, {{"/StatusNotifierWatcher", 0}}, &kVtable, this,
                                        "org.kde.StatusNotifierWatcher"};
};

// A property of the item, read as its host reads it; none when it cannot be read.
std::optional<std::string> item_text(const FakeWatcher::Item& item, const char* property) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return std::nullopt;
  const std::string path = item.path.rfind('/', 0) == 0 ? item.path : "/StatusNotifierItem";
  GVariant* answer = g_dbus_connection_call_sync(
      bus, item.sender.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr);
  g_object_unref(bus);
  if (answer == nullptr) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(answer, "(v)", &value);
  std::optional<std::string> text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_variant_unref(answer);
  return text;
}

// The file a host finds for an icon name in a folder of icon themes, at any size.
std::optional<fs::path> icon_in(const fs::path& themes, const std::string& name) {
  std::error_code error;
  for (const auto& size : fs::directory_iterator(themes / "hicolor", error)) {
    const fs::path file = size.path() / "apps" / (name + ".png");
    if (fs::is_regular_file(file)) return file;
  }
  return std::nullopt;
}

TEST(DesktopGtk, TheTrayItemsIconResolvesToAFileAndWindowMainCarriesTheAppsIcon) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh";
  FakeWatcher watcher;
  ASSERT_TRUE(watcher.up());
  testing::UserFolders folders;
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}});

  std::optional<FakeWatcher::Item> item;
  ASSERT_TRUE(testing::poll_until([&] { return (item = watcher.first_item()).has_value(); }, std::chrono::seconds(60)))
      << app.output() << app.errors();
  const auto name = item_text(*item, "IconName");
  const auto themes = item_text(*item, "IconThemePath");
  ASSERT_TRUE(name && themes) << item->sender << " " << item->path;
  EXPECT_EQ(*name, "tobri-galdrum");
  const auto file = icon_in(*themes, *name);
  EXPECT_TRUE(file) << "no " << *name << ".png in " << *themes << "/hicolor/*/apps";
  if (file) {
    EXPECT_GT(fs::file_size(*file), 0u);
  }

  std::string id;
  ASSERT_TRUE(testing::poll_until([&] {
    const auto visible = testing::visible_window("Tobri Galdrum");
    if (visible) id = *visible;
    return visible.has_value();
  })) << app.output() << app.errors();
  // xprop draws each icon it finds and names its size.
  const auto icon = testing::run_shell("xprop -id " + id + " _NET_WM_ICON | grep -E '^(_NET_WM_ICON|[[:space:]]*Icon)'");
  ASSERT_TRUE(icon);
  EXPECT_NE(icon->find("Icon (32 x 32)"), std::string::npos) << *icon;
  EXPECT_NE(icon->find("Icon (128 x 128)"), std::string::npos) << *icon;

  app.signal(SIGINT);
  EXPECT_TRUE(app.wait(std::chrono::seconds(30)));
}

// --- a login manager ------------------------------------------------------------------------

constexpr const char* kLoginXml =
    "<node><interface name='org.freedesktop.login1.Manager'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
    "<signal name='PrepareForShutdown'><arg type='b'/></signal>"
    "<signal name='PrepareForSleep'><arg type='b'/></signal>"
    "</interface></node>";

// Hands each Inhibit the write end of a pipe of its own and keeps the read
// end, which reads the end of the file once every copy of the inhibitor is
// closed; announces a shutdown on the connection it answered from.
class FakeLogin {
 public:
  ~FakeLogin() {
    if (read_end_ >= 0) ::close(read_end_);
    if (connection_ != nullptr) g_object_unref(connection_);
  }
  bool up() const { return bus_.up(); }
  std::vector<std::string> inhibit_args() const {
    std::lock_guard lock(mutex_);
    return args_;
  }
  bool announce_shutdown() {
    std::lock_guard lock(mutex_);
    if (connection_ == nullptr) return false;
    return g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "PrepareForShutdown",
                                         g_variant_new("(b)", TRUE), nullptr) != FALSE;
  }
  // Whether the inhibitor has been let go (its read end is at the end of the file).
  bool released() const {
    std::lock_guard lock(mutex_);
    if (read_end_ < 0) return false;
    pollfd ready{read_end_, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1) return false;
    char byte = 0;
    return ::read(read_end_, &byte, 1) == 0;
  }

 private:
  static void on_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeLogin*>(data);
    if (g_strcmp0(method, "Inhibit") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
      return;
    }
    const gchar *what, *who, *why, *mode;
    g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "no pipe");
      return;
    }
    GUnixFDList* fds = g_unix_fd_list_new();
    const gint index = g_unix_fd_list_append(fds, ends[1], nullptr);  // keeps a copy of its own
    ::close(ends[1]);
    {
      std::lock_guard lock(self->mutex_);
      self->args_ = {what, who, why, mode};
      if (self->read_end_ >= 0) ::close(self->read_end_);
      self->read_end_ = ends[0];
      if (self->connection_ == nullptr) self->connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
    }
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), fds);
    g_object_unref(fds);
  }

  static constexpr GDBusInterfaceVTable kVtable{&FakeLogin::on_call, nullptr, nullptr, {}};

  mutable std::mutex mutex_;
  std::vector<std::string> args_;
  int read_end_ = -1;
  GDBusConnection* connection_ = nullptr;
  fw::gtk::testing::FakeBusService bus_{kLoginXml, {{"/org/freedesktop/login1", 0}}, &kVtable, this,
                                        "org.freedesktop.login1"};
};

TEST(DesktopGtk, AShutdownAnnouncedByTheLoginManagerSavesAndLetsItsDelayInhibitorGo) {
  const char* display = std::getenv("DISPLAY");
  const char* session_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh";
  ASSERT_NE(session_bus, nullptr) << "run under scripts/with-display.sh";
  FakeLogin login;
  ASSERT_TRUE(login.up());
  testing::UserFolders folders;
  // The private session bus stands in for the system bus.
  testing::AppProcess app(folders, {},
                          {{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}, {"DBUS_SYSTEM_BUS_ADDRESS", session_bus}});

  ASSERT_TRUE(testing::poll_until([&] { return !login.inhibit_args().empty(); }, std::chrono::seconds(60)))
      << app.output() << app.errors();
  EXPECT_EQ(login.inhibit_args(),
            (std::vector<std::string>{"shutdown", "Tobri Galdrum", "Saving your notes\u2026", "delay"}));
  EXPECT_FALSE(login.released());
  // The panel page is up to hear the quit.
  ASSERT_TRUE(app.wait_for_output(
      [](const std::string& out) { return out.find("window `main`: the page answered ") != std::string::npos; },
      std::chrono::seconds(60)))
      << app.output() << app.errors();

  ASSERT_TRUE(login.announce_shutdown());
  EXPECT_EQ(app.wait(std::chrono::seconds(30)), 0) << app.output() << app.errors();
  EXPECT_TRUE(login.released());
  const std::string out = app.output();
  EXPECT_NE(out.find("shutting down (Session)"), std::string::npos) << out;
  EXPECT_NE(out.find("data flushed"), std::string::npos) << out;
  EXPECT_EQ(out.find("UI did not save before the session ended"), std::string::npos) << out;
}

// --- a session manager -----------------------------------------------------------------------

constexpr const char* kSessionXml =
    "<node><interface name='org.gnome.SessionManager'>"
    "<method name='RegisterClient'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='Uninhibit'><arg type='u' direction='in'/></method>"
    "</interface><interface name='org.gnome.SessionManager.ClientPrivate'>"
    "<method name='EndSessionResponse'><arg type='b' direction='in'/><arg type='s' direction='in'/></method>"
    "<signal name='QueryEndSession'><arg type='u'/></signal>"
    "<signal name='EndSession'><arg type='u'/></signal>"
    "<signal name='CancelEndSession'/>"
    "<signal name='Stop'/>"
    "</interface></node>";
constexpr const char* kClientPath = "/org/gnome/SessionManager/Client1";

// Registers one client, and records each of its answers to the session's end
// with what the app's log held when the answer came.
class FakeSessionManager {
 public:
  struct Answer {
    bool ok = false;
    std::string log;  // the app's log file at the time of the answer
  };

  explicit FakeSessionManager(fs::path log_file) : log_file_(std::move(log_file)) {}
  ~FakeSessionManager() {
    if (connection_ != nullptr) g_object_unref(connection_);
  }
  bool up() const { return bus_.up(); }
  bool registered() const {
    std::lock_guard lock(mutex_);
    return connection_ != nullptr;
  }
  std::vector<Answer> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  bool announce(const char* signal) {
    std::lock_guard lock(mutex_);
    if (connection_ == nullptr) return false;
    return g_dbus_connection_emit_signal(connection_, client_.c_str(), kClientPath,
                                         "org.gnome.SessionManager.ClientPrivate", signal, g_variant_new("(u)", 0u),
                                         nullptr) != FALSE;
  }

 private:
  static void on_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeSessionManager*>(data);
    if (g_strcmp0(method, "RegisterClient") == 0) {
      // Other programs of the session register too (the accessibility bus's
      // launcher): only the app's registration is the one followed.
      const gchar* app_id = nullptr;
      const gchar* startup_id = nullptr;
      g_variant_get(parameters, "(&s&s)", &app_id, &startup_id);
      const bool ours = g_strcmp0(app_id, "galdrum.tobri.desktop") == 0;
      if (ours) {
        std::lock_guard lock(self->mutex_);
        if (self->connection_ == nullptr) self->connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
        self->client_ = sender;
      }
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(o)", ours ? kClientPath : "/org/gnome/SessionManager/Other"));
    } else if (g_strcmp0(method, "Inhibit") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
    } else if (g_strcmp0(method, "EndSessionResponse") == 0) {
      gboolean ok = FALSE;
      const gchar* reason = nullptr;
      g_variant_get(parameters, "(b&s)", &ok, &reason);
      std::string log = testing::read_file(self->log_file_);
      std::lock_guard lock(self->mutex_);
      if (self->client_ == sender) self->answers_.push_back({ok != FALSE, std::move(log)});
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  static constexpr GDBusInterfaceVTable kVtable{&FakeSessionManager::on_call, nullptr, nullptr, {}};

  const fs::path log_file_;
  mutable std::mutex mutex_;
  GDBusConnection* connection_ = nullptr;
  std::string client_;  // the app's unique name
  std::vector<Answer> answers_;
  fw::gtk::testing::FakeBusService bus_{kSessionXml, {{"/org/gnome/SessionManager", 0}, {kClientPath, 1}}, &kVtable,
                                        this, "org.gnome.SessionManager"};
};

TEST(DesktopGtk, TheSessionManagerHearsTheAppAgreeAtOnceAndAnswerTheEndOnlyOnceTheDataIsFlushed) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh";
  testing::UserFolders folders;
  FakeSessionManager session(folders.log_file());
  ASSERT_TRUE(session.up());
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}});
  ASSERT_TRUE(testing::poll_until([&] { return session.registered(); }, std::chrono::seconds(60)))
      << app.output() << app.errors();
  // The panel page is up to hear the quit.
  ASSERT_TRUE(app.wait_for_output(
      [](const std::string& out) { return out.find("window `main`: the page answered ") != std::string::npos; },
      std::chrono::seconds(60)))
      << app.output() << app.errors();

  // May the session end? Yes, at once; and as every client agreed, it ends
  // (the app begins to quit at the question already, so the end follows at
  // once, as a session manager sends it): that answer comes once the pages
  // have saved and the data is flushed.
  ASSERT_TRUE(session.announce("QueryEndSession"));
  ASSERT_TRUE(session.announce("EndSession"));
  EXPECT_EQ(app.wait(std::chrono::seconds(30)), 0) << app.output() << app.errors();
  const auto answers = session.answers();
  ASSERT_EQ(answers.size(), 2u) << app.output();
  EXPECT_TRUE(answers[0].ok);
  EXPECT_TRUE(answers[1].ok);
  EXPECT_NE(answers[1].log.find("[tobri_desktop_lib::shutdown][INFO] data flushed"), std::string::npos)
      << answers[1].log;
  const std::string out = app.output();
  EXPECT_NE(out.find("shutting down (Session)"), std::string::npos) << out;
  // The pages have their bound to confirm the quit; on a machine too busy
  // for the page to answer within it the quit goes on without them, which is
  // the rule, and then the pages cannot have saved first.
  if (out.find("UI did not confirm quit in time") == std::string::npos) {
    EXPECT_EQ(out.find("UI did not save before the session ended"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace tobri::desktop
