// The player slot on the headless backend: every image and system sound is
// recorded and listed by the control interface, bytes that are not a WAV
// image never reach the backend, and nothing plays once the app is gone.
#include "framework/sound/sound.h"

#include <gtest/gtest.h>

#include <thread>

#include "framework/headless/testing/control_client.h"
#include "framework/sound/testing/audio_fixtures.h"

namespace tobri::fw {
namespace {

using headless::testing::HeadlessApp;
using testing::pcm16_wav;

TEST(SoundTest, EachSoundIsRecordedWithItsFormatAndLoudestSample) {
  HeadlessApp h;
  const auto app = h.handle();
  const auto wav = pcm16_wav(22050, 1, {0, 8192, -16384, 100});
  ASSERT_TRUE(app.sound().play_wav(wav));
  std::jthread([&] { ASSERT_TRUE(app.sound().play_system_sound()); }).join();  // any thread
  ASSERT_TRUE(app.sound().play_wav(pcm16_wav(8000, 2, {32767, -32768})));

  EXPECT_EQ(h.control("GET", "/control/sounds").json(),
            (Json{{"sounds",
                   {{{"seq", 1},
                     {"kind", "wav"},
                     {"bytes", 52},
                     {"sampleRate", 22050},
                     {"channels", 1},
                     {"bitsPerSample", 16},
                     {"frames", 4},
                     {"peak", 0.5}},
                    {{"seq", 2}, {"kind", "system"}},
                    {{"seq", 3},
                     {"kind", "wav"},
                     {"bytes", 48},
                     {"sampleRate", 8000},
                     {"channels", 2},
                     {"bitsPerSample", 16},
                     {"frames", 1},
                     {"peak", 1.0}}}},
                  {"next", 4}}));

  // Only what came after a number, with the image's bytes on request.
  const auto later = h.control("GET", "/control/sounds?after=2&bytes=1").json();
  ASSERT_EQ(later["sounds"].size(), 1u);
  EXPECT_EQ(later["sounds"][0]["seq"], 3);
  EXPECT_EQ(later["sounds"][0]["base64"], "UklGRigAAABXQVZFZm10IBAAAAABAAIAQB8AAAB9AAAEABAAZGF0YQQAAAD/fwCA");
  EXPECT_FALSE(h.control("GET", "/control/sounds?after=1").json()["sounds"][0].contains("base64"));

  EXPECT_EQ(h.control("GET", "/control/sounds?after=x").status, 400);
  EXPECT_EQ(h.control("GET", "/control/sounds?bytes=yes").status, 400);
}

TEST(SoundTest, BytesThatAreNotAWavImageAreRefusedAndNotRecorded) {
  HeadlessApp h;
  auto played = h.handle().sound().play_wav(std::vector<uint8_t>{'R', 'I', 'F', 'F'});
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error().code, ErrorCode::Other);
  EXPECT_FALSE(h.handle().sound().play_wav(WavBytes{}));
  EXPECT_EQ(h.control("GET", "/control/sounds").json(), (Json{{"sounds", Json::array()}, {"next", 1}}));
}

TEST(SoundTest, NothingPlaysOnceTheAppHasShutDown) {
  HeadlessApp h;
  const auto app = h.handle();
  h.app.reset();
  auto played = app.sound().play_wav(pcm16_wav(8000, 1, {0}));
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error().code, ErrorCode::EventLoopClosed);
  EXPECT_EQ(app.sound().play_system_sound().error().code, ErrorCode::EventLoopClosed);
}

}  // namespace
}  // namespace tobri::fw
