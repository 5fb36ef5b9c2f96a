// A fake MPRIS player process for tests (testing_fake_mpris_player.cpp),
// started on the session bus of the test and ordered over D-Bus. The test's
// target defines TOBRI_FAKE_MPRIS_PLAYER, the program's path.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tobri::fw::gtk::testing {

// One fake player process, ready once it owns its name. A detached one is
// started through a shell that leaves it behind, so it is no child of the
// test (a child counts as the app's own player).
class FakePlayer {
 public:
  explicit FakePlayer(const std::string& bus_name, const std::string& desktop_entry = "", bool detached = true)
      : name_(bus_name) {
    std::vector<gchar*> argv;
    if (detached) {
      for (const char* word : {"/bin/sh", "-c", "\"$0\" \"$@\" &"}) argv.push_back(const_cast<gchar*>(word));
    }
    argv.push_back(const_cast<gchar*>(TOBRI_FAKE_MPRIS_PLAYER));
    argv.push_back(const_cast<gchar*>(bus_name.c_str()));
    argv.push_back(const_cast<gchar*>(desktop_entry.c_str()));
    argv.push_back(nullptr);
    int out = -1;
    GError* error = nullptr;
    GPid started = 0;
    EXPECT_TRUE(g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                         &started, nullptr, &out, nullptr, &error))
        << (error ? error->message : "");
    FILE* lines = fdopen(out, "r");
    char line[64] = {};
    EXPECT_NE(std::fgets(line, sizeof line, lines), nullptr);
    EXPECT_STREQ(line, "ready\n");
    std::fclose(lines);
    if (detached) ::waitpid(started, nullptr, 0);  // the shell
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* pid = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", bus_name.c_str()), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    EXPECT_NE(pid, nullptr);
    guint32 value = 0;
    if (pid) g_variant_get(pid, "(u)", &value), g_variant_unref(pid);
    pid_ = static_cast<GPid>(value);
    child_ = !detached;
  }
  ~FakePlayer() { stop(); }

  void set_track(const std::string& title, const std::string& status, const std::string& art = "") {
    call("SetTrack", g_variant_new("(sssxss)", title.c_str(), "Artist", "Album", gint64{180000000}, art.c_str(),
                                   status.c_str()));
  }
  // Moves the position, told only by the Seeked signal.
  void seek(gint64 position_us) { g_variant_unref(call("Seek", g_variant_new("(x)", position_us))); }
  std::vector<std::string> calls() {
    GVariant* reply = call("Calls", nullptr);
    std::vector<std::string> out;
    GVariantIter* iter = nullptr;
    const gchar* c = nullptr;
    g_variant_get(reply, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &c)) out.emplace_back(c);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return out;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    if (child_) ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  GVariant* call(const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, name_.c_str(), "/org/mpris/MediaPlayer2",
                                                  "org.tobri.FakePlayer", method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << (error ? error->message : "");
    return reply;
  }

  std::string name_;
  GPid pid_ = 0;
  bool child_ = false;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace tobri::fw::gtk::testing
