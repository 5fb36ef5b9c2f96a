// The media commands, the worker and the MPRIS media sessions together,
// against a fake player process on the private session bus of the test's
// display: "media://changed" on a new song, play/pause, next and previous
// reaching the player, its album art, and switching off.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "desktop/ipc/dispatch.h"
#include "desktop/media/art.h"
#include "desktop/media/media.h"
#include "desktop/media/worker.h"
#include "framework/gtk/mpris_sessions.h"
#include "framework/gtk/testing/fake_mpris_player.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/test_env.h"
#include "net/testing/local_server.h"

namespace tobri::desktop::media {
namespace {

using fw::gtk::testing::FakePlayer;

// Drives a real MediaWorker on its own thread from a headless app: commands go through
// dispatch_command into the shared queue, and the worker's snapshots come back as events. The
// listener appends each payload to changes_ under mutex_, and change_where consumes them in order
// through the cursor seen_. SetUp has to fill the state and register the listener before it starts
// the thread, or early messages and changes would have nowhere to go. TearDown closes the queue
// and joins, so the thread has ended before the members it reaches are destroyed.
class MediaOverMpris : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = fw::Builder(fw::make_headless_backend()).build(fw::testing::TestEnv::config());
    ASSERT_TRUE(built) << built.error().message;
    app_ = std::move(built).value();
    fw::AppHandle app = app_->handle();
    state_->queue = std::make_shared<MediaQueue>();
    state_->snapshot = std::make_shared<SharedSnapshot>();
    app.manage(state_);
    // Changes start on the worker's thread while the test waits in change_where, so the payload is
    // stored under mutex_ before the wake-up.
    app.listen(kMediaChangedEvent, [this](const fw::Json& payload) {
      std::lock_guard lock(mutex_);
      changes_.push_back(payload);
      cv_.notify_all();
    });
    fw::gtk::MprisOptions options;
    // With a constant clock, a time taken from it is the same on every read and cannot by itself
    // make two snapshots differ.
    options.now_ms = [] { return int64_t{1000}; };
    options.own_app_id = "galdrum.tobri.test";
    auto sessions = fw::gtk::MprisSessions::connect(std::move(options));
    ASSERT_TRUE(sessions) << sessions.error().message;
    WorkerHost host;
    host.publish = [app, shared = state_->snapshot](const MediaSnapshot& s) { emit_media_changed(app, *shared, s); };
    host.after = [app](std::chrono::milliseconds delay, std::function<void()> work) {
      (void)app.runtime().post_after(delay, std::move(work));
    };
    // Art on the web comes from the test's server, as if from a public host.
    art_network_.resolve = [](const std::string&) -> Expected<std::vector<boost::asio::ip::address>, std::string> {
      return std::vector<boost::asio::ip::address>{boost::asio::ip::make_address("93.184.216.34")};
    };
    // The name resolves to a public address, but the connection is turned to the local server's
    // port. The request therefore still carries the host name of the URL.
    art_network_.reach = [this](const boost::asio::ip::address&, unsigned) {
      return "127.0.0.1:" + std::to_string(art_server_.port());
    };
    art_network_.client = [](net::ClientOptions o) { return net::HttpClient(std::move(o)); };
    host.fetch_art = [network = art_network_](const std::string& url) { return fetch_art(network, url); };
    // The lambda is mutable so that its captured copies can be moved into the worker. The worker
    // is a temporary of this thread, so its destructor also withdraws the watches here, after run
    // returns.
    worker_ = std::thread([queue = state_->queue, sessions = *sessions, host]() mutable {
      MediaWorker(std::move(queue), std::move(sessions), std::move(host)).run();
    });
  }
  void TearDown() override {
    // Without the close, the worker would stay in wait() and the join below would never return.
    state_->queue->close();
    // Not joinable when SetUp stopped at the failed session connection, before the thread was
    // started.
    if (worker_.joinable()) worker_.join();
  }

  fw::Json call(const std::string& command, fw::Json args = fw::Json::object()) {
    static const CommandTable table(media_commands());
    auto sink = std::make_shared<fw::testing::RecordingSink>();
    fw::Invoke invoke{command, std::move(args), "main", fw::Reply(sink)};
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // has to give one.
    EXPECT_TRUE(dispatch_command(table, app_->handle(), invoke)) << command;
    auto answer = sink->wait();
    EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
    return answer.value;
  }
  // The next announced snapshot that `wanted` accepts.
  fw::Json change_where(const std::function<bool(const fw::Json&)>& wanted) {
    // Rejected changes are consumed too, so calls must follow the order in which the changes are
    // announced. With changes 0 rejected and 1 accepted, seen_ ends at 2 and changes_[1] is
    // returned; the next call starts at 2.
    std::unique_lock lock(mutex_);
    for (;;) {
      while (seen_ < changes_.size()) {
        if (wanted(changes_[seen_++])) return changes_[seen_ - 1];
      }
      // The wait has no condition of its own; after any wake-up, a spurious one included, the
      // outer loop compares seen_ with the size again.
      cv_.wait(lock);
    }
  }

  // A 300 x 200 PNG.
  static std::string png() {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 200);
    // The colour is given as RGBA, but the pixbuf has no alpha channel, so the last byte has no
    // effect.
    gdk_pixbuf_fill(pixbuf, 0xcc3366ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
    std::string bytes(buffer, size);
    // The buffer belongs to GLib and is freed with g_free once its bytes are copied into the
    // string.
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
  }

  // Declared first, so it exists before the other members and is destroyed after them.
  fw::testing::TestEnv env_;
  net::testing::LocalServer art_server_{[](const net::testing::HttpRequest& r) {
    if (r.target() == "/cover.png") return net::testing::LocalServer::answer(200, png(), {{"Content-Type", "image/png"}});
    return net::testing::LocalServer::answer(404, "");
  }};
  ArtNetwork art_network_;
  std::unique_ptr<fw::App> app_;
  std::shared_ptr<MediaState> state_ = std::make_shared<MediaState>();
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<fw::Json> changes_;
  // Index of the first change not yet looked at; guarded by mutex_ like changes_.
  size_t seen_ = 0;
};

TEST_F(MediaOverMpris, APlayerOnTheBusIsShownAndControlled) {
  EXPECT_EQ(call("media_set_active", {{"active", true}}), nullptr);
  const std::filesystem::path cover = env_.dir() / "cover.png";
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 200);
  gdk_pixbuf_fill(pixbuf, 0xcc3366ff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, cover.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);

  FakePlayer player("org.mpris.MediaPlayer2.vlc", "vlc");
  player.set_track("A song", "Playing", "file://" + cover.string());
  // Changes announced before the track was set may lack the title; the wait passes over them.
  const fw::Json shown = change_where([](const fw::Json& s) { return s["title"] == "A song"; });
  EXPECT_EQ(shown["status"], "playing");
  EXPECT_EQ(shown["app"], "VLC");
  EXPECT_EQ(shown["appId"], "vlc");
  EXPECT_EQ(shown["durationMs"], 180000);
  EXPECT_EQ(shown["positionMs"], 90000);
  EXPECT_EQ(shown["canPlayPause"], true);

  for (const char* action : {"playPause", "next", "previous"}) EXPECT_EQ(call("media_control", {{"action", action}}), nullptr);
  // Each answer is sent after the worker has passed the action on, so the calls can be compared
  // without a further wait.
  EXPECT_EQ(player.calls(), (std::vector<std::string>{"PlayPause", "Next", "Previous"}));
  EXPECT_EQ(change_where([](const fw::Json& s) { return s["status"] == "paused"; })["title"], "A song");

  const fw::Json art = call("media_get_art", {{"key", shown["artKey"]}});
  ASSERT_TRUE(art.is_string());
  EXPECT_EQ(art.get<std::string>().rfind("data:image/jpeg;base64,/9j/", 0), 0u);  // 256 x 171 inside

  EXPECT_EQ(call("media_set_active", {{"active", false}}), nullptr);
  // Switching off publishes the default snapshot, so the whole record is compared and nothing of
  // the song may remain.
  EXPECT_EQ(change_where([](const fw::Json& s) { return s["status"] == "none"; }), media_snapshot_json(default_snapshot()));
}

TEST_F(MediaOverMpris, ArtOnTheWebIsFetchedOncePerItem) {
  EXPECT_EQ(call("media_set_active", {{"active", true}}), nullptr);
  FakePlayer player("org.mpris.MediaPlayer2.vlc", "vlc");
  player.set_track("A web song", "Playing", "http://art.example/cover.png");
  const fw::Json shown = change_where([](const fw::Json& s) { return s["title"] == "A web song"; });
  ASSERT_TRUE(shown["artKey"].is_string());
  // The second request is answered from the worker's art cache, which is why the server must have
  // seen a single request.
  for (int ask = 0; ask < 2; ++ask) {
    const fw::Json art = call("media_get_art", {{"key", shown["artKey"]}});
    ASSERT_TRUE(art.is_string()) << art.dump();
    EXPECT_EQ(art.get<std::string>().rfind("data:image/jpeg;base64,/9j/", 0), 0u);
  }
  const auto seen = art_server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].host, "art.example");
}

}  // namespace
}  // namespace tobri::desktop::media
