// The MPRIS media sessions against fake players (testing_fake_mpris_player)
// on the private session bus of the test's display: which player is
// current, a player's reading, its controls and its notices, a player that
// goes away or stops answering, album art from a file and an app's icon
// from its desktop entry.
#include "framework/gtk/mpris_sessions.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/gtk/testing/fake_mpris_player.h"
#include "framework/testing/test_env.h"

namespace tobri::fw::gtk {
namespace {

namespace fs = std::filesystem;
using testing::FakePlayer;

// Counts notices from the bus's thread; a test waits for the next one.
class Notices {
 public:
  MediaSessions::Notify counter() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      cv_.notify_all();
    };
  }
  uint64_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  void wait_past(uint64_t seen) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return count_ > seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t count_ = 0;
};

class MprisSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The desktop entries and pictures of this test, read before GLib caches the folders.
    ::setenv("XDG_DATA_HOME", (env_.dir() / "data").c_str(), 1);
    gtk_init(nullptr, nullptr);
    MprisOptions options;
    options.now_ms = [] { return int64_t{1234}; };
    options.own_app_id = "galdrum.tobri.test";
    options.on_main = [](std::function<void()> work) { work(); };
    options.window_titles = [this] {
      auto windows = desktop_.titled_windows();
      EXPECT_TRUE(windows) << windows.error().message;
      return windows ? *windows : std::vector<TitledWindow>{};
    };
    auto connected = MprisSessions::connect(std::move(options));
    ASSERT_TRUE(connected) << connected.error().message;
    sessions_ = *connected;
  }

  // A square PNG of `side` pixels.
  fs::path picture(const std::string& name, int side) {
    const fs::path path = env_.dir() / name;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
    return path;
  }
  // The picture's type and size, decoded again.
  static std::string decoded(const MediaImage& image) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, image.bytes.data(), image.bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    std::string out = image.content_type;
    if (pixbuf) out += " " + std::to_string(gdk_pixbuf_get_width(pixbuf)) + "x" + std::to_string(gdk_pixbuf_get_height(pixbuf));
    g_object_unref(loader);
    return out;
  }
  std::optional<MediaSessionId> current() {
    auto c = sessions_->current_session();
    EXPECT_TRUE(c) << c.error().message;
    return c ? *c : std::nullopt;
  }

  static bool accepted(const Result<bool>& done) {
    EXPECT_TRUE(done) << done.error().message;
    return done && *done;
  }

  fw::testing::TestEnv env_;
  X11Desktop desktop_;
  std::shared_ptr<MprisSessions> sessions_;
  Notices sessions_changed_;
  Notices updated_;
};

TEST_F(MprisSessionsTest, PlayersReadingsAndControls) {
  ASSERT_TRUE(sessions_->watch_sessions(sessions_changed_.counter()));
  EXPECT_EQ(current(), std::nullopt);

  // Player A appears, paused, with album art in a file and a desktop entry.
  uint64_t seen = sessions_changed_.count();
  FakePlayer a("org.mpris.MediaPlayer2.fakeA", "fake-a");
  sessions_changed_.wait_past(seen);
  seen = sessions_changed_.count();
  const std::string art = "file://" + picture("cover.png", 640).string();
  a.set_track("Song A", "Paused", art);
  sessions_changed_.wait_past(seen);
  const MediaSessionId id_a = current().value();
  auto read_a = sessions_->read_session(id_a);
  ASSERT_TRUE(read_a) << read_a.error().message;
  EXPECT_EQ(read_a->app_id, "fake-a");
  EXPECT_EQ(read_a->title, "Song A");
  EXPECT_EQ(read_a->artist, "Artist");
  EXPECT_EQ(read_a->playback, MediaPlayback::Paused);
  EXPECT_EQ(read_a->thumbnail, art);
  auto cover = sessions_->render_art(*read_a->thumbnail);
  ASSERT_TRUE(cover) << cover.error().message;
  EXPECT_EQ(decoded(*cover), "image/jpeg 256x256");

  // Player B appears playing, without a desktop entry: it is current while A is paused.
  seen = sessions_changed_.count();
  FakePlayer b("org.mpris.MediaPlayer2.fakeB.instance42");
  sessions_changed_.wait_past(seen);
  seen = sessions_changed_.count();
  b.set_track("Song B", "Playing", "https://example.com/cover.jpg");
  sessions_changed_.wait_past(seen);
  const MediaSessionId id_b = current().value();
  EXPECT_NE(id_b, id_a);
  auto read_b = sessions_->read_session(id_b);
  ASSERT_TRUE(read_b) << read_b.error().message;
  EXPECT_EQ(read_b->app_id, "fakeB");
  EXPECT_EQ(read_b->playback, MediaPlayback::Playing);
  EXPECT_EQ(read_b->timeline.end_us, 180000000);
  EXPECT_EQ(read_b->timeline.position_us, 90000000);
  EXPECT_EQ(read_b->timeline.position_at_ms, 1234);
  EXPECT_TRUE(read_b->can_play && read_b->can_pause && read_b->can_next && read_b->can_previous);
  EXPECT_EQ(read_b->thumbnail, "https://example.com/cover.jpg");  // handed on; never fetched here

  // Controls reach the player; A starts playing and, changed last, is current.
  ASSERT_TRUE(sessions_->watch_session(id_a, updated_.counter()));
  const uint64_t updates = updated_.count();
  EXPECT_TRUE(accepted(sessions_->control(id_b, MediaAction::Next)));
  EXPECT_TRUE(accepted(sessions_->control(id_b, MediaAction::Previous)));
  EXPECT_TRUE(accepted(sessions_->control(id_a, MediaAction::PlayPause)));
  updated_.wait_past(updates);
  EXPECT_EQ(b.calls(), (std::vector<std::string>{"Next", "Previous"}));
  EXPECT_EQ(a.calls(), (std::vector<std::string>{"PlayPause"}));
  EXPECT_EQ(current(), id_a);

  // A seek made in the player is told only by Seeked: the watched session
  // reads the new position, and which player is current stays.
  ASSERT_TRUE(sessions_->watch_session(id_b, updated_.counter()));
  const uint64_t before_seek = updated_.count();
  b.seek(10000000);
  updated_.wait_past(before_seek);
  auto sought = sessions_->read_session(id_b);
  ASSERT_TRUE(sought) << sought.error().message;
  EXPECT_EQ(sought->timeline.position_us, 10000000);
  EXPECT_EQ(current(), id_a);
  sessions_->unwatch_session(id_b);

  // A player that stops answering fails within the call's limit; one that
  // goes away is gone.
  a.signal(SIGSTOP);
  EXPECT_FALSE(sessions_->control(id_a, MediaAction::Next));
  a.signal(SIGCONT);
  seen = sessions_changed_.count();
  a.stop();
  sessions_changed_.wait_past(seen);
  EXPECT_FALSE(sessions_->read_session(id_a));
  EXPECT_EQ(current(), id_b);

  // A player of this process's own children is the app's own.
  seen = sessions_changed_.count();
  FakePlayer own("org.mpris.MediaPlayer2.own", "fake-a", false);
  sessions_changed_.wait_past(seen);
  seen = sessions_changed_.count();
  own.set_track("Own song", "Playing");
  sessions_changed_.wait_past(seen);
  auto read_own = sessions_->read_session(current().value());
  ASSERT_TRUE(read_own) << read_own.error().message;
  EXPECT_EQ(read_own->title, "Own song");
  EXPECT_EQ(read_own->app_id, "galdrum.tobri.test");

  sessions_->unwatch_sessions();
  EXPECT_EQ(current(), std::nullopt);
}

TEST_F(MprisSessionsTest, IconsComeFromDesktopEntriesById) {
  const fs::path apps = env_.dir() / "data" / "applications";
  fs::create_directories(apps);
  const fs::path icon = picture("icon.png", 256);
  std::ofstream(apps / "fake-a.desktop") << "[Desktop Entry]\nType=Application\nName=Fake\nExec=true\nIcon="
                                         << icon.string() << "\n";
  // Another program's entry may name any file as its icon: a FIFO there is
  // refused, never waited on (here on the test's own thread, which stands
  // for the main thread), and so is one named for album art.
  const fs::path fifo = env_.dir() / "fifo.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(apps / "fake-fifo.desktop") << "[Desktop Entry]\nType=Application\nName=F\nExec=true\nIcon="
                                            << fifo.string() << "\n";
  auto rendered = sessions_->render_app_icon("fake-a");
  ASSERT_TRUE(rendered) << rendered.error().message;
  EXPECT_EQ(decoded(*rendered), "image/png 64x64");
  for (auto refused : {sessions_->render_app_icon("fake-fifo"), sessions_->render_art("file://" + fifo.string())}) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, fifo.string() + " is not a picture file of at most 16 MiB");
  }
  EXPECT_FALSE(sessions_->render_app_icon("no-such-app"));
  // Never a path.
  EXPECT_FALSE(sessions_->render_app_icon(apps / "fake-a.desktop"));
  EXPECT_FALSE(sessions_->render_app_icon("../applications/fake-a"));

  // A player whose app id names no entry: the entry of the program it runs,
  // by StartupWMClass before the entry that only runs the same file.
  const std::string program = fs::path(TOBRI_FAKE_MPRIS_PLAYER).filename();
  std::ofstream(apps / "by-exec.desktop") << "[Desktop Entry]\nType=Application\nName=E\nExec=" << TOBRI_FAKE_MPRIS_PLAYER
                                          << " %U\nIcon=" << picture("exec.png", 32).string() << "\n";
  std::ofstream(apps / "by-class.desktop") << "[Desktop Entry]\nType=Application\nName=C\nExec=true\nStartupWMClass="
                                           << program << "\nIcon=" << icon.string() << "\n";
  ASSERT_TRUE(sessions_->watch_sessions(sessions_changed_.counter()));
  uint64_t seen = sessions_changed_.count();
  FakePlayer c("org.mpris.MediaPlayer2.fakeC");
  sessions_changed_.wait_past(seen);
  auto reading = sessions_->read_session(current().value());
  ASSERT_TRUE(reading) << reading.error().message;
  EXPECT_EQ(reading->app_id, "fakeC");
  auto by_program = sessions_->render_app_icon("fakeC");
  ASSERT_TRUE(by_program) << by_program.error().message;
  EXPECT_EQ(decoded(*by_program), "image/png 64x64");  // the 256-pixel icon of by-class
  sessions_->unwatch_sessions();
}

}  // namespace
}  // namespace tobri::fw::gtk

namespace tobri::fw::gtk {
namespace {

// A browser's windows are found by the program its process runs: here the
// test's own windows, under the test program's file name.
TEST_F(MprisSessionsTest, BrowserWindowTitlesComeFromTheProgramsShownWindows) {
  const std::string program = fs::read_symlink("/proc/self/exe").filename();
  auto show = [](const char* title) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_widget_show(window);
    return window;
  };
  GtkWidget* playing = show("Song - YouTube Music - Chromium");
  GtkWidget* hidden = show("Hidden - Netflix");
  gtk_widget_hide(hidden);
  GtkWidget* other = show("Other \u2014 Twitch");
  // Until the window manager lists both shown windows.
  std::vector<std::string> titles;
  for (int turn = 0; turn < 2000 && titles.size() < 2; ++turn) {
    while (gtk_events_pending()) gtk_main_iteration();
    titles = sessions_->browser_window_titles(program);
    if (titles.size() < 2) g_usleep(5000);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Song - YouTube Music - Chromium", "Other \u2014 Twitch"}));
  // ASCII case is ignored; another program's windows are not these.
  std::string upper = program;
  for (char& c : upper) c = g_ascii_toupper(c);
  EXPECT_EQ(sessions_->browser_window_titles(upper).size(), 2u);
  EXPECT_TRUE(sessions_->browser_window_titles("firefox").empty());
  for (GtkWidget* w : {playing, hidden, other}) gtk_widget_destroy(w);
}

}  // namespace
}  // namespace tobri::fw::gtk
