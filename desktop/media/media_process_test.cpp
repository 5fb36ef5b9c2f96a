// Media over the headless bridge of the real binary, started fresh with its
// own folders on the test clock, its media sessions scripted through the
// control interface: the first answer, the events a listening page gets,
// the controls, art and icons, a browser's site from its tabs, switching
// off, the 3 s limit, and a start without media sessions.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace testing;
using nlohmann::json;

constexpr const char* kNothingPlaying =
    R"({"available":true,"status":"none","title":"","artist":"","album":"","app":null,"appId":null,"site":null,)"
    R"("artKey":null,"positionMs":null,"durationMs":null,"positionAtMs":null,"canPlayPause":false,"canNext":false,)"
    R"("canPrevious":false})";

json song(const std::string& title) {
  return {{"id", "player-1"},
          {"appId", "vlc"},
          {"title", title},
          {"artist", "Artist"},
          {"playback", "playing"},
          {"canPlayPause", true},
          {"canNext", true},
          {"canPrevious", true},
          {"art", {{"contentType", "image/jpeg"}, {"base64", "/9j/4AAQ"}}},
          {"icon", {{"contentType", "image/png"}, {"base64", "iVBORw0K"}}}};
}

class MediaOverTheBridge : public ::testing::Test {
 protected:
  MediaOverTheBridge() : app_(kTestClockEnv) {}
  json value(const std::string& cmd, const json& args = json::object()) { return page_.value(cmd, args); }
  json error(const std::string& cmd, const json& args = json::object()) { return page_.error(cmd, args); }
  void play(const json& session) {
    ASSERT_EQ(app_.control("POST", "/control/media/sessions", {{"sessions", {session}}, {"current", session["id"]}})
                  .status,
              200);
  }
  // The next "media://changed" the page receives (the poll waits for it).
  json next_change() {
    for (int polls = 0; polls < 10; ++polls) {
      const json polled = app_.poll(page_.secret(), seen_).json();
      seen_ = polled["next"].get<uint64_t>();
      for (const json& e : polled["events"]) {
        if (e["event"] == "media://changed") return e["payload"];
      }
    }
    ADD_FAILURE() << "no media://changed";
    return nullptr;
  }

  RunningApp app_;
  PageCalls page_{app_};
  uint64_t seen_ = 0;
};

// A browser whose window titles do not name the site: its tabs do.
TEST_F(MediaOverTheBridge, ABrowsersTabsNameTheSite) {
  const json tabs = {{"tabs", {{{"program", "firefox-esr"}, {"name", "Song - Netflix"}}}}};
  const auto scripted = app_.control("POST", "/control/media/browser-tabs", tabs);
  ASSERT_EQ(scripted.status, 200);
  EXPECT_EQ(scripted.json()["browserTabs"].dump(), R"([{"program":"firefox-esr","name":"Song - Netflix"}])");
  EXPECT_EQ(app_.control("POST", "/control/media/browser-tabs", {{"tabs", {{{"program", "firefox"}}}}}).status, 400);
  value("plugin:event|listen", {{"event", "media://changed"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
  EXPECT_EQ(value("media_set_active", {{"active", true}}), nullptr);
  play({{"id", "ff"}, {"appId", "org.mozilla.firefox"}, {"title", "Song"}, {"playback", "playing"}});
  const json shown = next_change();
  EXPECT_EQ(shown["app"], "Firefox");
  EXPECT_EQ(shown["site"], "Netflix");
}

TEST_F(MediaOverTheBridge, AFreshAppAnswersNothingPlaying) {
  EXPECT_EQ(app_.call(page_.secret(), "media_get").body, std::string(R"({"ok":true,"value":)") + kNothingPlaying + "}");
}

TEST_F(MediaOverTheBridge, APlayingAppReachesTheListeningPageAndTakesControls) {
  value("plugin:event|listen", {{"event", "media://changed"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
  EXPECT_EQ(value("media_set_active", {{"active", true}}), nullptr);
  play(song("First song"));
  const json shown = next_change();
  EXPECT_EQ(shown["title"], "First song");
  EXPECT_EQ(shown["status"], "playing");
  EXPECT_EQ(shown["app"], "VLC");
  EXPECT_EQ(value("media_get"), shown);

  // play/pause, next and previous reach the app, in order.
  for (const char* action : {"playPause", "next", "previous"}) EXPECT_EQ(value("media_control", {{"action", action}}), nullptr);
  const json controls = app_.control("GET", "/control/media").json()["controls"];
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(controls[2], (json{{"session", "player-1"}, {"action", "previous"}}));
  EXPECT_TRUE(error("media_control", {{"action", "PlayPause"}}).is_string());  // refused before the worker
  EXPECT_EQ(app_.control("GET", "/control/media").json()["controls"].size(), 3u);
  app_.control("POST", "/control/media/answer", {{"control", "decline"}});
  EXPECT_EQ(error("media_control", {{"action", "next"}}),
            (json{{"kind", "invalidState"}, {"message", "The media app declined that"}}));

  // The art of the current item and the app's icon, as data URLs.
  EXPECT_EQ(value("media_get_art", {{"key", shown["artKey"]}}), "data:image/jpeg;base64,/9j/4AAQ");
  EXPECT_EQ(value("media_get_art", {{"key", "ffffffffffffffff"}}), nullptr);
  EXPECT_EQ(value("media_get_app_icon", {{"appId", "vlc"}}), "data:image/png;base64,iVBORw0K");
  EXPECT_EQ(value("media_get_app_icon", {{"appId", "../../vlc"}}), nullptr);

  // Switched off: nothing playing is announced, and changes are no longer
  // published until it is switched on again.
  EXPECT_EQ(value("media_set_active", {{"active", false}}), nullptr);
  EXPECT_EQ(next_change(), json::parse(kNothingPlaying));
  play(song("Second song"));
  // Answered after the worker took the notice above: it shows nothing.
  EXPECT_EQ(error("media_control", {{"action", "next"}})["message"], "Nothing is playing");
  EXPECT_EQ(value("media_get"), json::parse(kNothingPlaying));
  EXPECT_EQ(value("media_set_active", {{"active", true}}), nullptr);
  EXPECT_EQ(next_change()["title"], "Second song");
}

TEST_F(MediaOverTheBridge, AnAppThatDoesNotAnswerFailsTheControlAfterThreeSeconds) {
  value("media_set_active", {{"active", true}});
  play(song("Song"));
  // The control goes out only once the worker has the song: before that it
  // would be answered at once with "Nothing is playing".
  for (int looks = 0; value("media_get")["title"] != "Song"; ++looks) {
    ASSERT_LT(looks, 100000) << "the song never became the current one";
  }
  app_.control("POST", "/control/media/answer", {{"control", "hang"}});
  auto pending = std::async(std::launch::async, [&] { return page_.invoke("media_control", {{"action", "next"}}); });
  // Once the app has the control, the request's limit is running.
  for (int looks = 0; app_.control("GET", "/control/media").json()["controls"].empty(); ++looks) {
    ASSERT_LT(looks, 100000) << "the control never reached the app";
  }
  app_.advance_clock(std::chrono::milliseconds(3000));
  EXPECT_EQ(pending.get(), (json{{"ok", false},
                                 {"error", {{"kind", "invalidState"}, {"message", "The media app didn't respond"}}}}));
  app_.control("POST", "/control/media/answer", {{"control", "accept"}});
}

TEST(MediaWithoutSessions, EveryAnswerSaysUnavailable) {
  auto env = kTestClockEnv;
  env["TOBRI_HEADLESS_MEDIA"] = "unavailable";
  RunningApp app(env);
  PageCalls page(app);
  EXPECT_EQ(page.error("media_control", {{"action", "playPause"}}),
            (json{{"kind", "invalidState"}, {"message", "Media controls aren't available on this system"}}));
  EXPECT_EQ(page.value("media_get_art", {{"key", "0000000000000000"}}), nullptr);
  const json shown = page.value("media_get");
  EXPECT_EQ(shown["available"], false);
  EXPECT_EQ(shown["status"], "none");
  EXPECT_EQ(page.value("media_set_active", {{"active", true}}), nullptr);
}

}  // namespace
}  // namespace tobri::desktop
