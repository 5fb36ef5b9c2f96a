// The media worker on the headless backend's scripted sessions, driven one
// batch at a time on the test's thread: what it publishes and announces,
// batching, switching on and off, the controls' answers, the art cache, the
// delayed site lookup and the mode without media sessions.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/media/picture.h"
#include "desktop/media/worker.h"
#include "framework/headless/headless_backend.h"
#include "framework/headless/media_records.h"
#include "framework/testing/test_env.h"

namespace tobri::desktop::media {
namespace {

using fw::headless::FakeControlAnswer;
using fw::headless::FakeMediaSession;
using fw::headless::FakeMediaSessions;
using Kind = WorkerMessage::Kind;

FakeMediaSession session(const std::string& id, const std::string& title, bool art = false) {
  fw::Json json = {{"id", id},
                   {"appId", "  org.videolan.VLC "},
                   {"title", " " + title + " "},
                   {"artist", "Artist"},
                   {"album", "Album"},
                   {"playback", "playing"},
                   {"timeline", {{"startUs", 1000000}, {"endUs", 181000000}, {"positionUs", 500}, {"positionAtMs", 42}}},
                   {"canPlay", true},
                   {"canNext", true}};
  if (art) json["art"] = {{"contentType", "image/jpeg"}, {"base64", "/9j/2Q=="}};
  auto made = fw::headless::fake_media_session_from_json(json);
  EXPECT_TRUE(made) << made.error().message;
  return *made;
}

class MediaWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = fw::Builder(fw::make_headless_backend()).build(fw::testing::TestEnv::config());
    ASSERT_TRUE(built) << built.error().message;
    app_ = std::move(built).value();
    app_->handle().listen(kMediaChangedEvent, [this](const fw::Json& payload) { announced_.push_back(payload); });
    WorkerHost host;
    host.publish = [this](const MediaSnapshot& s) { emit_media_changed(app_->handle(), *shared_, s); };
    host.after = [this](std::chrono::milliseconds delay, std::function<void()> work) {
      delayed_.emplace_back(delay, std::move(work));
    };
    worker_ = std::make_unique<MediaWorker>(queue_, sessions_, std::move(host));
  }

  void post(Kind kind, bool active = false) {
    WorkerMessage m = WorkerMessage::of(kind);
    m.active = active;
    ASSERT_TRUE(queue_->post(std::move(m)));
  }
  void batch() { ASSERT_TRUE(worker_->run_batch()); }
  uint64_t reads() const { return sessions_->to_json()["reads"].get<uint64_t>(); }

  ControlAnswer control(fw::MediaAction action) {
    auto reply = std::make_shared<Reply<ControlAnswer>>();
    WorkerMessage m = WorkerMessage::of(Kind::Control);
    m.action = action;
    m.control_reply = ReplySender<ControlAnswer>(reply);
    EXPECT_TRUE(queue_->post(std::move(m)));
    batch();
    return *reply->wait();
  }
  ImageAnswer image(Kind kind, const std::string& text) {
    auto reply = std::make_shared<Reply<ImageAnswer>>();
    WorkerMessage m = WorkerMessage::of(kind);
    m.text = text;
    m.image_reply = ReplySender<ImageAnswer>(reply);
    EXPECT_TRUE(queue_->post(std::move(m)));
    batch();
    return *reply->wait();
  }

  std::unique_ptr<fw::App> app_;
  std::shared_ptr<MediaQueue> queue_ = std::make_shared<MediaQueue>();
  std::shared_ptr<SharedSnapshot> shared_ = std::make_shared<SharedSnapshot>();
  std::shared_ptr<FakeMediaSessions> sessions_ = std::make_shared<FakeMediaSessions>();
  std::unique_ptr<MediaWorker> worker_;
  std::vector<fw::Json> announced_;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> delayed_;
};

TEST_F(MediaWorkerTest, ABurstIsOneReadingAndOnlyChangesAreAnnounced) {
  // Switching on while nothing plays announces nothing: nothing playing is the default.
  post(Kind::SetActive, true);
  batch();
  EXPECT_TRUE(sessions_->to_json()["watching"]);
  EXPECT_TRUE(announced_.empty());

  // A player starts (the sessions' notice is queued), and its app reports
  // five more changes before the worker gets to them: one reading.
  sessions_->set_sessions({session("s1", "Song", true)}, "s1");
  for (int i = 0; i < 5; ++i) post(Kind::SessionUpdated);
  batch();
  EXPECT_EQ(reads(), 1u);
  ASSERT_EQ(announced_.size(), 1u);
  const std::string key = art_key("  org.videolan.VLC ", " Song ", "Artist", "Album");
  EXPECT_EQ(announced_[0].dump(),
            R"({"available":true,"status":"playing","title":"Song","artist":"Artist","album":"Album","app":"VLC",)"
            R"("appId":"org.videolan.VLC","site":null,"artKey":")" + key + R"(","positionMs":0,"durationMs":180000,)"
            R"("positionAtMs":42,"canPlayPause":true,"canNext":true,"canPrevious":false})");
  EXPECT_EQ(media_snapshot_json(shared_->copy()), announced_[0]);

  // The same reading again is stored and announced no more; a second switch-on does nothing.
  sessions_->set_sessions({session("s1", "Song", true)}, "s1");
  batch();
  EXPECT_EQ(reads(), 2u);
  post(Kind::SetActive, true);
  batch();
  EXPECT_EQ(reads(), 2u);
  EXPECT_EQ(announced_.size(), 1u);

  // Switched off: nothing playing is announced, no session stays watched,
  // and the app's notices are ignored.
  post(Kind::SetActive, false);
  batch();
  ASSERT_EQ(announced_.size(), 2u);
  EXPECT_EQ(announced_[1], media_snapshot_json(default_snapshot()));
  EXPECT_FALSE(sessions_->to_json()["watching"]);
  EXPECT_TRUE(sessions_->to_json()["watched"].empty());
  post(Kind::SessionUpdated);
  post(Kind::SessionsChanged);
  batch();
  EXPECT_EQ(reads(), 2u);

  // On and off in one batch: idle, with no session and nothing announced.
  post(Kind::SetActive, true);
  post(Kind::SetActive, false);
  batch();
  EXPECT_EQ(reads(), 2u);
  EXPECT_TRUE(sessions_->to_json()["watched"].empty());
  EXPECT_EQ(announced_.size(), 2u);
}

TEST_F(MediaWorkerTest, ReadingsBecomeSnapshots) {
  post(Kind::SetActive, true);
  batch();
  auto show = [&](fw::Json changes) {
    fw::Json json = {{"id", "s"}, {"appId", "vlc"}, {"title", "T"}, {"playback", "playing"}};
    json.update(changes);
    sessions_->set_sessions({*fw::headless::fake_media_session_from_json(json)}, "s");
    batch();
    return media_snapshot_json(shared_->copy());
  };
  // An empty timeline has no times; a position outside it is held inside.
  EXPECT_TRUE(show({{"timeline", {{"startUs", 5}, {"endUs", 5}, {"positionUs", 5}}}})["durationMs"].is_null());
  fw::Json before = show({{"timeline", {{"startUs", 1000}, {"endUs", 3001999}, {"positionUs", 0}}}});
  EXPECT_EQ(before["positionMs"], 0);
  EXPECT_EQ(before["durationMs"], 3000);
  EXPECT_TRUE(before["positionAtMs"].is_null());
  EXPECT_EQ(show({{"timeline", {{"startUs", 0}, {"endUs", 3000000}, {"positionUs", 9000000}}}})["positionMs"], 3000);
  // Opened and changing show as stopped; closed and an unreadable session as nothing playing.
  EXPECT_EQ(show({{"playback", "opened"}})["status"], "stopped");
  EXPECT_EQ(show({{"playback", "changing"}})["status"], "stopped");
  EXPECT_EQ(show({{"playback", "paused"}})["status"], "paused");
  EXPECT_EQ(show({{"playback", "closed"}}), media_snapshot_json(default_snapshot()));
  EXPECT_EQ(show({{"readFails", true}}), media_snapshot_json(default_snapshot()));
  // No picture, no key; a blank app id is none.
  const fw::Json blank = show({{"appId", "   "}, {"canPause", true}});
  EXPECT_TRUE(blank["artKey"].is_null());
  EXPECT_TRUE(blank["appId"].is_null());
  EXPECT_TRUE(blank["app"].is_null());
  EXPECT_EQ(blank["canPlayPause"], true);
}

TEST_F(MediaWorkerTest, ControlsAnswerAsTheAppDid) {
  EXPECT_EQ(control(fw::MediaAction::PlayPause).error(), kNothingPlaying);
  post(Kind::SetActive, true);
  sessions_->set_sessions({session("s1", "Song")}, "s1");
  batch();
  EXPECT_TRUE(control(fw::MediaAction::Next).has_value());
  sessions_->set_control_answer(FakeControlAnswer::Decline);
  EXPECT_EQ(control(fw::MediaAction::Previous).error(), kDeclined);
  sessions_->set_control_answer(FakeControlAnswer::Fail);
  EXPECT_EQ(control(fw::MediaAction::PlayPause).error(), kNoResponse);
  const fw::Json controls = sessions_->to_json()["controls"];
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(controls[0], (fw::Json{{"session", "s1"}, {"action", "next"}}));
  EXPECT_EQ(controls[1]["action"], "previous");
  EXPECT_EQ(controls[2]["action"], "playPause");
}

TEST_F(MediaWorkerTest, TheArtCacheKeepsTheLastEightKeys) {
  post(Kind::SetActive, true);
  batch();
  std::vector<std::string> keys;
  for (int i = 0; i < 9; ++i) {
    sessions_->set_sessions({session("s", "Song " + std::to_string(i), true)}, "s");
    batch();
    keys.push_back(shared_->copy().art_key.value());
    // A key that is not the current one is neither answered nor cached.
    if (i == 0) {
      EXPECT_EQ(image(Kind::Art, "0123456789abcdef"), std::nullopt);
    }
    EXPECT_EQ(image(Kind::Art, keys.back()), "data:image/jpeg;base64,/9j/2Q==");
  }
  // The current item changes to one without art: the eight newest keys are
  // still answered from the cache, the first one no longer.
  sessions_->set_sessions({session("s", "No art")}, "s");
  batch();
  EXPECT_EQ(image(Kind::Art, keys[0]), std::nullopt);
  for (int i = 1; i < 9; ++i) EXPECT_EQ(image(Kind::Art, keys[i]), "data:image/jpeg;base64,/9j/2Q==") << i;
  EXPECT_EQ(image(Kind::Art, ""), std::nullopt);
}

TEST_F(MediaWorkerTest, IconsAreRenderedOncePerAppId) {
  fw::Json json = {{"id", "s"}, {"appId", "vlc"}, {"icon", {{"contentType", "image/png"}, {"base64", "iVBORw=="}}}};
  sessions_->set_sessions({*fw::headless::fake_media_session_from_json(json)}, std::nullopt);
  EXPECT_EQ(image(Kind::AppIcon, "vlc"), "data:image/png;base64,iVBORw==");
  EXPECT_EQ(image(Kind::AppIcon, "mpv"), std::nullopt);
  // Kept for the life of the worker, also when the app's session has gone.
  sessions_->set_sessions({}, std::nullopt);
  EXPECT_EQ(image(Kind::AppIcon, "vlc"), "data:image/png;base64,iVBORw==");
}

TEST_F(MediaWorkerTest, ABrowserItemIsLookedUpOnceMoreAfterADelay) {
  post(Kind::SetActive, true);
  batch();
  fw::Json json = {{"id", "b"}, {"appId", "google-chrome"}, {"title", "Song"}, {"playback", "playing"}};
  sessions_->set_sessions({*fw::headless::fake_media_session_from_json(json)}, "b");
  batch();
  EXPECT_TRUE(media_snapshot_json(shared_->copy())["site"].is_null());
  ASSERT_EQ(delayed_.size(), 1u);
  EXPECT_EQ(delayed_[0].first, std::chrono::milliseconds(1500));

  // The window's title appears before the delayed run: the retry finds the site.
  sessions_->set_browser_windows({{"CHROME.EXE", "Song - YouTube Music - Chromium"}});
  delayed_[0].second();
  batch();
  EXPECT_EQ(media_snapshot_json(shared_->copy())["site"], "YouTube Music");
  // The same item is not looked up again; no further delay is started.
  sessions_->set_browser_windows({});
  post(Kind::SessionUpdated);
  batch();
  EXPECT_EQ(media_snapshot_json(shared_->copy())["site"], "YouTube Music");
  EXPECT_EQ(delayed_.size(), 1u);
}

TEST_F(MediaWorkerTest, ABrowsersWindowsAreFoundUnderItsLinuxProgram) {
  post(Kind::SetActive, true);
  batch();
  sessions_->set_browser_windows({{"firefox-esr", "Song - Netflix — Mozilla Firefox"}});
  fw::Json json = {{"id", "f"}, {"appId", "firefox-esr"}, {"title", "Song"}, {"playback", "playing"}};
  sessions_->set_sessions({*fw::headless::fake_media_session_from_json(json)}, "f");
  batch();
  EXPECT_EQ(media_snapshot_json(shared_->copy())["site"], "Netflix");
}

// No window title names the site: the browser's tab names do, read under
// each of its programs.
TEST_F(MediaWorkerTest, ABrowsersTabsNameTheSiteWhenNoWindowDoes) {
  post(Kind::SetActive, true);
  batch();
  sessions_->set_browser_windows({{"chromium", "Song - Watching YouTube now - Chromium"}});
  sessions_->set_browser_tabs({{"firefox", "Song - Twitch"}, {"CHROMIUM", "Other - Twitch"}, {"chromium", "Song - YouTube"}});
  fw::Json json = {{"id", "c"}, {"appId", "org.chromium.Chromium"}, {"title", "Song"}, {"playback", "playing"}};
  sessions_->set_sessions({*fw::headless::fake_media_session_from_json(json)}, "c");
  batch();
  EXPECT_EQ(media_snapshot_json(shared_->copy())["site"], "YouTube");
  EXPECT_TRUE(delayed_.empty());  // found: no retry
}

TEST_F(MediaWorkerTest, WithoutMediaSessionsEverythingAnswersUnavailable) {
  auto control_reply = std::make_shared<Reply<ControlAnswer>>();
  auto art_reply = std::make_shared<Reply<ImageAnswer>>();
  WorkerMessage c = WorkerMessage::of(Kind::Control);
  c.control_reply = ReplySender<ControlAnswer>(control_reply);
  WorkerMessage a = WorkerMessage::of(Kind::Art);
  a.image_reply = ReplySender<ImageAnswer>(art_reply);
  ASSERT_TRUE(queue_->post(std::move(c)));
  ASSERT_TRUE(queue_->post(std::move(a)));
  post(Kind::SetActive, true);
  queue_->close();
  EXPECT_FALSE(queue_->post(WorkerMessage::of(Kind::SessionUpdated)));
  serve_unavailable(*queue_, [this](const MediaSnapshot& s) { emit_media_changed(app_->handle(), *shared_, s); },
                    "no sessions here");
  EXPECT_EQ(control_reply->wait()->error(), kUnavailable);
  EXPECT_EQ(art_reply->wait(), std::make_optional(ImageAnswer()));  // answered: no picture
  ASSERT_EQ(announced_.size(), 1u);
  EXPECT_EQ(announced_[0], media_snapshot_json(unavailable_snapshot()));
}

}  // namespace
}  // namespace tobri::desktop::media
