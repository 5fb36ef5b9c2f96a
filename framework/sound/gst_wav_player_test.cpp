// The GStreamer player into a fakesink: an image plays to its end, a new
// sound stops the one before and lets its bytes go, and the message sound
// falls back when its file is missing; the sound output's alert and chimes
// play side by side.
#include "framework/sound/gst_wav_player.h"

#include <chrono>

#include <gtest/gtest.h>

#include "core/base/testing/temp_dir.h"
#include "framework/sound/testing/audio_fixtures.h"

namespace tobri::fw {
namespace {

using namespace std::chrono_literals;
using testing::pcm16_wav;

std::shared_ptr<const std::vector<uint8_t>> tone(uint32_t rate, std::size_t samples) {
  std::vector<int16_t> data(samples);
  for (std::size_t i = 0; i < samples; ++i) data[i] = static_cast<int16_t>((i % 20) * 1000 - 10000);
  return std::make_shared<const std::vector<uint8_t>>(pcm16_wav(rate, 1, data));
}

// Generous: only a broken player waits this long.
constexpr auto kLimit = 60s;

TEST(GstWavPlayerTest, AnImagePlaysToItsEnd) {
  GstWavPlayer player("fakesink sync=false");
  EXPECT_FALSE(player.wait_until_finished(1ms));  // nothing started yet
  ASSERT_TRUE(player.play(tone(22050, 2205)));
  EXPECT_TRUE(player.wait_until_finished(kLimit));
}

TEST(GstWavPlayerTest, ANewSoundStopsTheOneBeforeAndReleasesItsBytes) {
  // A real-time sink: the first image would play for ten minutes.
  GstWavPlayer player("fakesink sync=true");
  auto first = tone(8000, 8000 * 600);
  std::weak_ptr<const std::vector<uint8_t>> first_bytes = first;
  ASSERT_TRUE(player.play(std::move(first)));
  EXPECT_FALSE(first_bytes.expired());  // kept while it plays

  ASSERT_TRUE(player.play(tone(8000, 80)));
  EXPECT_TRUE(first_bytes.expired());
  EXPECT_TRUE(player.wait_until_finished(kLimit));

  auto third = tone(8000, 8000 * 600);
  std::weak_ptr<const std::vector<uint8_t>> third_bytes = third;
  ASSERT_TRUE(player.play(std::move(third)));
  player.stop();
  EXPECT_TRUE(third_bytes.expired());
}

TEST(GstWavPlayerTest, BrokenBytesEndTheSoundRatherThanHangIt) {
  GstWavPlayer player("fakesink sync=false");
  ASSERT_TRUE(player.play(std::make_shared<const std::vector<uint8_t>>(100, uint8_t{7})));
  EXPECT_TRUE(player.wait_until_finished(kLimit));
}

TEST(GstWavPlayerTest, TheMessageSoundPlaysFromItsFileOrLeavesTheFallbackToTheCaller) {
  core::testing::TempDir dir;
  GstWavPlayer player("fakesink sync=false");
  EXPECT_FALSE(play_message_sound(player, dir.path() / "message.oga"));
  const auto file = testing::make_tone(dir.path() / "message.ogg", 0.2, 22050);
  ASSERT_TRUE(play_message_sound(player, file));
  EXPECT_TRUE(player.wait_until_finished(kLimit));
}

TEST(GstSoundOutputTest, TheAlertSoundAndTheSlotsImagesDoNotCutEachOtherOff) {
  core::testing::TempDir dir;
  // Two minutes long in a real-time sink: it only ends here when cut off.
  const auto alert_file = testing::make_tone(dir.path() / "message.wav", 120, 8000);
  GstSoundOutput output("fakesink sync=true", alert_file);

  // A chime during the alert plays to its end, and the alert plays on.
  ASSERT_TRUE(output.play_alert());
  ASSERT_TRUE(output.play_wav(tone(8000, 80)));
  EXPECT_TRUE(output.slot().wait_until_finished(kLimit));
  EXPECT_FALSE(output.alert().wait_until_finished(0ms));

  // The alert during a chime leaves the chime playing.
  auto chime = tone(8000, 8000 * 600);
  std::weak_ptr<const std::vector<uint8_t>> chime_bytes = chime;
  ASSERT_TRUE(output.play_wav(std::move(chime)));
  ASSERT_TRUE(output.play_alert());
  EXPECT_FALSE(chime_bytes.expired());
  EXPECT_FALSE(output.slot().wait_until_finished(0ms));

  // A new chime still cuts off the one before.
  ASSERT_TRUE(output.play_wav(tone(8000, 80)));
  EXPECT_TRUE(chime_bytes.expired());
}

}  // namespace
}  // namespace tobri::fw
