// A browser's tabs read over the accessibility bus: the test's own GTK
// window, with notebooks of named tabs, stands for the browser. The bus is
// the real one: the test starts at-spi-bus-launcher on its private session
// bus (which starts no service by itself), and the launcher's own bus starts
// at-spi2-registryd when GTK's accessibility bridge asks for it.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "framework/gtk/mpris_sessions.h"

namespace tobri::fw::gtk {
namespace {

GtkWidget* notebook_of(const std::vector<const char*>& tabs) {
  GtkWidget* notebook = gtk_notebook_new();
  for (const char* tab : tabs) {
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), gtk_label_new("page"), gtk_label_new(tab));
  }
  return notebook;
}

// The accessibility bus's launcher as the machine's session bus would start
// it: the program its D-Bus service file names.
std::string bus_launcher() {
  std::ifstream service("/usr/share/dbus-1/services/org.a11y.Bus.service");
  for (std::string line; std::getline(service, line);) {
    if (line.rfind("Exec=", 0) != 0) continue;
    const std::string command = line.substr(5);
    return command.substr(0, command.find(' '));
  }
  return "/usr/libexec/at-spi-bus-launcher";
}

bool name_has_owner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

class BrowserTabsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The accessibility bus, up before GTK's bridge looks for it.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr) << "no session bus: run under scripts/with-display.sh";
    const std::string program = bus_launcher();
    gchar* argv[] = {const_cast<gchar*>(program.c_str()), nullptr};
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &launcher_, &error))
        << program << ": " << (error != nullptr ? error->message : "?");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!name_has_owner(bus, "org.a11y.Bus") && std::chrono::steady_clock::now() < until) g_usleep(20000);
    ASSERT_TRUE(name_has_owner(bus, "org.a11y.Bus")) << program << " did not take its name";
    g_object_unref(bus);
    // The display script turns GTK's accessibility bridge off for other tests.
    ::unsetenv("NO_AT_BRIDGE");
    gtk_init(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    if (launcher_ > 0) ::kill(launcher_, SIGTERM);
  }
  static inline GPid launcher_ = 0;

  void SetUp() override {
    MprisOptions options;
    options.on_main = [](std::function<void()> work) { work(); };
    auto connected = MprisSessions::connect(std::move(options));
    ASSERT_TRUE(connected) << connected.error().message;
    sessions_ = *connected;
  }

  // Reads the tab names on another thread while this one serves the
  // accessibility requests of the test's windows.
  std::vector<std::string> tab_names(const std::string& program) {
    auto reading = std::async(std::launch::async, [&] { return sessions_->browser_tab_names(program); });
    while (reading.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      while (gtk_events_pending()) gtk_main_iteration();
      g_usleep(1000);
    }
    return reading.get();
  }

  std::shared_ptr<MprisSessions> sessions_;
};

TEST_F(BrowserTabsTest, TheTabsOfTheProgramsWindowsOutsideDocuments) {
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Browser");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_box_pack_start(GTK_BOX(box), notebook_of({"Song - YouTube Music", "Mail - Inbox"}), TRUE, TRUE, 0);
  // A page's document holding tabs of its own: not the browser's.
  GtkWidget* document = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  atk_object_set_role(gtk_widget_get_accessible(document), ATK_ROLE_DOCUMENT_WEB);
  gtk_box_pack_start(GTK_BOX(document), notebook_of({"Inner - Twitch"}), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), document, TRUE, TRUE, 0);
  gtk_widget_show_all(window);
  GtkWidget* second = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(second), notebook_of({"Show | Netflix"}));
  gtk_widget_show_all(second);

  // Until the registry lists the test as an application with both windows.
  const std::vector<std::string> expected = {"Song - YouTube Music", "Mail - Inbox", "Show | Netflix"};
  std::vector<std::string> names;
  for (int turn = 0; turn < 1000 && names != expected; ++turn) {
    names = tab_names(program);
    if (names != expected) g_usleep(10000);
  }
  EXPECT_EQ(names, expected);
  // ASCII case is ignored; another program's tabs are not these.
  std::string upper = program;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return g_ascii_toupper(c); });
  EXPECT_EQ(tab_names(upper), expected);
  EXPECT_TRUE(tab_names("firefox-esr").empty());
  gtk_widget_destroy(window);
  gtk_widget_destroy(second);
}

}  // namespace
}  // namespace tobri::fw::gtk
