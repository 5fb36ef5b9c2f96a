// The decoder on files made for the test: each format at its own rate, a
// stereo file mixed to the mean of its channels, the 30-second cut, and the
// two ways to fail.
#include "framework/sound/decode_audio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "core/base/testing/temp_dir.h"
#include "framework/sound/testing/audio_fixtures.h"

namespace tobri::fw {
namespace {

using testing::make_tone;
using testing::pcm16_wav;
using testing::run_tool;
using testing::write_bytes;

float peak(const std::vector<float>& samples) {
  float p = 0;
  for (float x : samples) p = std::max(p, std::fabs(x));
  return p;
}

struct Format {
  const char* extension;
  uint32_t rate;
};
void PrintTo(const Format& format, std::ostream* out) { *out << format.extension << " at " << format.rate << " Hz"; }

class DecodeFormat : public ::testing::TestWithParam<Format> {};

TEST_P(DecodeFormat, GivesTheToneAtTheFilesOwnRate) {
  core::testing::TempDir dir;
  const auto file = make_tone(dir.path() / (std::string("tone.") + GetParam().extension), 1.0, GetParam().rate);
  auto decoded = decode_audio(file);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->sample_rate, GetParam().rate);
  // Lossy encoders add a little silence at either end.
  EXPECT_GE(decoded->samples.size(), GetParam().rate * 95 / 100);
  EXPECT_LE(decoded->samples.size(), GetParam().rate * 11 / 10);
  EXPECT_GT(peak(decoded->samples), 0.2f);
  EXPECT_LE(peak(decoded->samples), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFormat,
                         ::testing::Values(Format{"wav", 8000}, Format{"mp3", 22050}, Format{"ogg", 16000},
                                           Format{"flac", 11025}, Format{"m4a", 44100}),
                         [](const auto& info) { return std::string(info.param.extension); });

TEST(DecodeAudioTest, AStereoFileBecomesTheMeanOfItsChannels) {
  core::testing::TempDir dir;
  // Left at half scale, right at minus a quarter: the mean is an eighth.
  std::vector<int16_t> frames;
  for (int i = 0; i < 4000; ++i) frames.insert(frames.end(), {16384, -8192});
  const auto wav = dir.path() / "stereo.wav";
  write_bytes(wav, pcm16_wav(8000, 2, frames));
  const auto flac = dir.path() / "stereo.flac";
  run_tool("sox '" + wav.string() + "' '" + flac.string() + "'");
  for (const auto& file : {wav, flac}) {
    auto decoded = decode_audio(file);
    ASSERT_TRUE(decoded) << file << ": " << decoded.error().message;
    EXPECT_EQ(decoded->sample_rate, 8000u);
    ASSERT_EQ(decoded->samples.size(), 4000u) << file;
    EXPECT_TRUE(std::all_of(decoded->samples.begin(), decoded->samples.end(), [](float x) { return x == 0.125f; }))
        << file;
  }
}

TEST(DecodeAudioTest, StopsAfterThirtySecondsToTheSample) {
  core::testing::TempDir dir;
  for (const char* name : {"long.wav", "long.ogg"}) {
    const auto file = make_tone(dir.path() / name, 45.0, 8000);
    auto decoded = decode_audio(file);
    ASSERT_TRUE(decoded) << name << ": " << decoded.error().message;
    EXPECT_EQ(decoded->samples.size(), 30u * 8000) << name;
  }
  // Another limit cuts at its own length.
  auto short_cut = decode_audio(dir.path() / "long.wav", std::chrono::seconds(2));
  ASSERT_TRUE(short_cut);
  EXPECT_EQ(short_cut->samples.size(), 2u * 8000);
}

TEST(DecodeAudioTest, AFileThatCannotBeOpenedFailsWithTheSystemsText) {
  core::testing::TempDir dir;
  auto missing = decode_audio(dir.path() / "gone.mp3");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::Io);
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

TEST(DecodeAudioTest, WhatHoldsNoAudioFailsAsUndecodable) {
  core::testing::TempDir dir;
  write_bytes(dir.path() / "notes.mp3", std::vector<uint8_t>(5000, 'x'));
  write_bytes(dir.path() / "empty.wav", {});
  write_bytes(dir.path() / "silent.wav", pcm16_wav(8000, 1, {}));  // a header and no samples
  // A FIFO nobody writes to is refused, not waited on.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.mp3").c_str(), 0600), 0);
  for (const auto& path : {dir.path() / "notes.mp3", dir.path() / "empty.wav", dir.path() / "silent.wav", dir.path(),
                           dir.path() / "pipe.mp3"}) {
    auto decoded = decode_audio(path);
    ASSERT_FALSE(decoded) << path;
    EXPECT_EQ(decoded.error().code, ErrorCode::Other) << path << ": " << decoded.error().message;
  }
}

}  // namespace
}  // namespace tobri::fw
