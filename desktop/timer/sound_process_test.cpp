// `timer_preview_sound` over the bridge of the built binary: what it plays
// shows in the headless sound records, bad arguments are refused before
// anything plays, and the custom sound comes from the sounds folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "desktop/testing/process.h"
#include "framework/sound/testing/audio_fixtures.h"

namespace tobri::desktop {
namespace {

using namespace testing;
using nlohmann::json;

class PreviewSoundOverTheBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    secret_ = app_.open_window("main");
    ASSERT_FALSE(secret_.empty());
  }
  json preview(const json& sound, const json& volume) {
    auto answer = app_.call(secret_, "timer_preview_sound", {{"sound", sound}, {"volume", volume}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }
  json sounds() { return app_.control("GET", "/control/sounds").json()["sounds"]; }
  // The sounds after `after`, waiting (polling) until there are some: the
  // first custom preview plays from the blocking pool.
  json sounds_after(uint64_t after) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      json listed = app_.control("GET", "/control/sounds?after=" + std::to_string(after)).json()["sounds"];
      if (!listed.empty() || std::chrono::steady_clock::now() > until) return listed;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::filesystem::path sounds_folder() { return app_.folders().data_dir() / "sounds"; }

  RunningApp app_;
  std::string secret_;
};

TEST_F(PreviewSoundOverTheBridge, PlaysEachSoundOnceAtItsVolume) {
  EXPECT_EQ(preview("bell", 50), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(preview("digital", 100)["ok"], true);
  EXPECT_EQ(preview("none", 100)["ok"], true);
  EXPECT_EQ(preview("soft", 0)["ok"], true);
  EXPECT_EQ(preview("system", 0)["ok"], true);

  const json listed = sounds();
  ASSERT_EQ(listed.size(), 3u) << listed.dump();
  EXPECT_EQ(listed[0]["bytes"], 44 + 2 * 40792);
  EXPECT_EQ(listed[0]["sampleRate"], 22050);
  EXPECT_EQ(listed[0]["channels"], 1);
  EXPECT_EQ(listed[1]["bytes"], 44 + 2 * 9922);
  EXPECT_NEAR(listed[1]["peak"].get<double>(), 0.35, 0.001);  // the square wave at full volume
  EXPECT_EQ(listed[2]["kind"], "system");
}

TEST_F(PreviewSoundOverTheBridge, RefusesABadSoundOrVolumeBeforeAnythingPlays) {
  const struct {
    json sound, volume;
    const char* key;
  } cases[] = {
      {"bell", 300, "volume"},  {"bell", -1, "volume"}, {"bell", "loud", "volume"}, {"bell", 2.5, "volume"},
      {"bell", nullptr, "volume"}, {"loud", 50, "sound"}, {"Bell", 50, "sound"},     {7, 50, "sound"},
  };
  for (const auto& c : cases) {
    const json answer = preview(c.sound, c.volume);
    EXPECT_EQ(answer["ok"], false) << answer.dump();
    const std::string prefix = std::string("invalid args `") + c.key + "` for command `timer_preview_sound`";
    EXPECT_EQ(answer["error"].get<std::string>().rfind(prefix, 0), 0u) << answer.dump();
  }
  EXPECT_TRUE(sounds().empty()) << sounds().dump();
}

TEST_F(PreviewSoundOverTheBridge, TheCustomSoundIsTheMp3BeforeTheWavAndIsDecodedOnce) {
  std::filesystem::create_directories(sounds_folder());
  fw::testing::make_tone(sounds_folder() / "custom.wav", 1.0, 8000);
  fw::testing::make_tone(sounds_folder() / "custom.mp3", 1.0, 16000);
  EXPECT_EQ(preview("custom", 100), (json{{"ok", true}, {"value", nullptr}}));
  json first = sounds_after(0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["sampleRate"], 16000);
  EXPECT_EQ(first[0]["channels"], 1);

  // Kept decoded: with the files gone it still plays, now at once.
  std::filesystem::remove_all(sounds_folder());
  EXPECT_EQ(preview("custom", 100)["ok"], true);
  const json second = sounds_after(first[0]["seq"].get<uint64_t>());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]["bytes"], first[0]["bytes"]);
}

TEST_F(PreviewSoundOverTheBridge, ACustomSoundThatIsMissingOrUndecodablePlaysNothing) {
  EXPECT_EQ(preview("custom", 100), (json{{"ok", true}, {"value", nullptr}}));
  std::filesystem::create_directories(sounds_folder());
  fw::testing::write_bytes(sounds_folder() / "custom.mp3", std::vector<uint8_t>(4000, 'q'));
  EXPECT_EQ(preview("custom", 100)["ok"], true);
  // Neither can ever play, wherever the decoding runs: the chime after them is all there is.
  EXPECT_EQ(preview("digital", 60)["ok"], true);
  const json listed = sounds();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["bytes"], 44 + 2 * 9922);
}

}  // namespace
}  // namespace tobri::desktop
