// A browser's tabs read over the accessibility bus: the test's own GTK
// window, with notebooks of named tabs, stands for the browser. The bus is
// the real one (at-spi-bus-launcher and at-spi2-registryd, started on the
// test's private session bus when GTK's accessibility bridge asks for it).
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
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

class BrowserTabsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The display script turns GTK's accessibility bridge off for other tests.
    ::unsetenv("NO_AT_BRIDGE");
    gtk_init(nullptr, nullptr);
  }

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
