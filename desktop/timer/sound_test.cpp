// The timer's sounds in process: the chimes' lengths and shapes, the WAV
// image's header and sample conversion, the volume through the headless
// recording sink, and the decoder's two error texts.
#include "desktop/timer/sound.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "core/base/testing/temp_dir.h"
#include "desktop/timer/synth.h"
#include "framework/headless/testing/control_client.h"
#include "framework/sound/testing/audio_fixtures.h"

namespace tobri::desktop::sound {
namespace {

using core::timer::TimerSound;
using fw::headless::testing::HeadlessApp;

// The lengths are whole samples at 22050 Hz: the bell's 1.85 s would be 40792.5 and gives 40792.
// Changing a tone table or the rate means working out these values again.
TEST(SynthTest, EachChimeHasItsLengthAndShape) {
  const struct {
    Chime chime;
    std::size_t length;
    std::vector<std::pair<std::size_t, float>> samples;  // worked out from the tone tables
  } cases[] = {
      {Chime::Bell, 40792, {{0, 0.0f}, {50, -0.0114315f}, {200, -0.015443f}, {12000, -0.3582401f}, {40791, -0.000796f}}},
      {Chime::Digital, 9922, {{10, -0.0529101f}, {100, -0.35f}, {1900, -0.134127f}, {2500, 0.0f}, {4000, 0.1640212f}}},
      {Chime::Soft, 26901, {{500, -0.1906046f}, {10000, 0.1952557f}, {26900, 0.0387203f}}},
      {Chime::Tick, 264, {{0, 0.0f}, {3, 0.1623463f}, {100, -0.0041659f}}},
  };
  for (const auto& c : cases) {
    const auto buffer = synthesize(c.chime);
    // The length is asserted before any sample is read, since some indexes below are the buffer's
    // last.
    ASSERT_EQ(buffer.size(), c.length) << static_cast<int>(c.chime);
    for (const auto& [index, value] : c.samples) {
      // The tolerance is less than one 16-bit step (1/32768, about 3.1e-5).
      EXPECT_NEAR(buffer[index], value, 2e-5) << static_cast<int>(c.chime) << " at " << index;
    }
    const auto wav = build_wav(buffer, kSynthRate, 1.0f);
    EXPECT_EQ(wav.size(), 44 + 2 * c.length);
  }
}

TEST(BuildWavTest, WritesTheHeaderOfA16BitMonoImage) {
  const std::vector<float> samples{0.0f, 1.0f, -1.0f};
  const auto wav = build_wav(samples, 44100, 1.0f);
  // Three samples make 6 data bytes, so the RIFF size is 36 + 6 = 42, and the byte rate is 44100 *
  // 2 = 88200. The sample -1 becomes -32767, not -32768, because the factor is 32767 on both
  // sides.
  const std::vector<uint8_t> expected{
      'R', 'I', 'F', 'F', 42, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
      0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 6, 0, 0, 0,
      0, 0, 0xFF, 0x7F, 0x01, 0x80};
  EXPECT_EQ(wav, expected);
}

TEST(BuildWavTest, ScalesByTheSquareOfTheGainClampsAndTruncatesTowardsZero) {
  // Gain 0.5 scales by 0.25, and 0.25 * 32767 = 8191.75 is cut to 8191. The negative rows tell
  // truncation from rounding down: -16383.5 must give -16383, not -16384. NaN passes through the
  // clamp and is turned into 0 after it.
  const struct {
    float x, gain;
    int16_t expected;
  } cases[] = {
      {1.0f, 1.0f, 32767},   {-1.0f, 1.0f, -32767}, {2.0f, 1.0f, 32767},  {-3.0f, 1.0f, -32767},
      {0.5f, 1.0f, 16383},   {-0.5f, 1.0f, -16383}, {1.0f, 0.5f, 8191},   {-1.0f, 0.5f, -8191},
      {0.7f, 0.0f, 0},       {std::nanf(""), 1.0f, 0},
  };
  for (const auto& c : cases) {
    const auto wav = build_wav(std::vector<float>{c.x}, 8000, c.gain);
    // The first sample follows the 44-byte header, low byte first; the cast to int16_t brings the
    // sign back.
    const auto sample = static_cast<int16_t>(wav[44] | (wav[45] << 8));
    EXPECT_EQ(sample, c.expected) << c.x << " at gain " << c.gain;
  }
}

// What the headless sink recorded since `after`.
fw::Json sounds_after(const HeadlessApp& h, uint64_t after) {
  // Callers pass the last seq they have seen, or 0 when they have seen none.
  return h.control("GET", "/control/sounds?after=" + std::to_string(after) + "&bytes=1").json()["sounds"];
}

TEST(PlaySoundTest, EachKindReachesThePlayerSlotAsItsImage) {
  HeadlessApp h;
  const auto app = h.handle();
  // TickClick is the other alternative of the variant, so it takes the branch before the switch
  // over TimerSound.
  const struct {
    SoundKind kind;
    std::size_t samples;
  } cases[] = {{TimerSound::Bell, 40792}, {TimerSound::Digital, 9922}, {TimerSound::Soft, 26901}, {TickClick{}, 264}};
  uint64_t seq = 0;
  for (const auto& c : cases) {
    // The volume changes the sample values but not their number, so the byte counts hold at 70; 0
    // would play nothing.
    play_sound(app, c.kind, 70);
    const auto recorded = sounds_after(h, seq);
    ASSERT_EQ(recorded.size(), 1u) << c.samples;
    // Moving seq on makes the next pass see its own sound alone.
    seq = recorded[0]["seq"].get<uint64_t>();
    EXPECT_EQ(recorded[0]["kind"], "wav");
    EXPECT_EQ(recorded[0]["bytes"], 44 + 2 * c.samples);
    EXPECT_EQ(recorded[0]["sampleRate"], 22050);
    EXPECT_EQ(recorded[0]["channels"], 1);
    EXPECT_EQ(recorded[0]["bitsPerSample"], 16);
  }
}

TEST(PlaySoundTest, VolumeIsTheSquareOfItsPercentCappedAtAHundred) {
  HeadlessApp h;
  const auto app = h.handle();
  play_sound(app, TimerSound::Bell, 100);
  play_sound(app, TimerSound::Bell, 255);
  play_sound(app, TimerSound::Bell, 50);
  const auto recorded = sounds_after(h, 0);
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0]["base64"], recorded[1]["base64"]);  // 255 counts as 100
  const double full = recorded[0]["peak"].get<double>();
  const double half = recorded[2]["peak"].get<double>();
  // Without a loud enough full-volume peak, the comparison below would pass even for near silence.
  EXPECT_GT(full, 0.5);
  EXPECT_NEAR(half, full / 4, 1.0 / 32768);  // a quarter of full scale, give or take the truncation
}

TEST(PlaySoundTest, TheSystemSoundIgnoresTheVolumeAndSilenceStartsNothing) {
  HeadlessApp h;
  const auto app = h.handle();
  play_sound(app, TimerSound::None, 100);
  play_sound(app, TimerSound::Bell, 0);
  play_sound(app, TickClick{}, 0);
  // play_sound handles the system sound before it looks at the volume, so this is the one call of
  // the four that leaves a record.
  play_sound(app, TimerSound::System, 0);
  const auto recorded = sounds_after(h, 0);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["kind"], "system");
}

TEST(PlaySoundTest, TheCachedCustomSoundPlaysAtItsOwnRate) {
  HeadlessApp h;
  core::testing::TempDir dir;
  // Before the set-up published the sounds folder there is no custom sound.
  play_sound(h.handle(), TimerSound::Custom, 100);
  EXPECT_FALSE(custom_sound_cached(h.handle()));
  // The folder is never created on disk, so the sound played below can come only from the kept
  // copy set through replace_custom_sound.
  auto folder = std::make_shared<SoundsFolder>(dir.path() / "sounds");
  ASSERT_TRUE(h.handle().manage(folder));
  folder->replace_custom_sound(DecodedSound{std::vector<float>(12000, 0.5f), 16000});
  EXPECT_TRUE(custom_sound_cached(h.handle()));
  play_sound(h.handle(), TimerSound::Custom, 100);
  const auto recorded = sounds_after(h, 0);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["sampleRate"], 16000);
  EXPECT_EQ(recorded[0]["frames"], 12000);
  // 0.5 * 32767 = 16383.5 is cut to 16383, and the recorded peak is that sample over 32768.
  EXPECT_DOUBLE_EQ(recorded[0]["peak"].get<double>(), 16383.0 / 32768);
}

TEST(DecodeSoundFileTest, AnswersOneOfItsTwoTextsOnFailure) {
  core::testing::TempDir dir;
  EXPECT_EQ(sound_error(), "Couldn't play that file. Try an MP3 or WAV");
  // A file that can't be opened is reported with the system's message, while content that doesn't
  // decode gets the fixed text, whatever the decoder said.
  auto missing = decode_sound_file(dir.path() / "song.mp3");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Can't read that file: No such file or directory");
  fw::testing::write_bytes(dir.path() / "x.wav", std::vector<uint8_t>(3000, 'z'));
  auto not_audio = decode_sound_file(dir.path() / "x.wav");
  ASSERT_FALSE(not_audio);
  EXPECT_EQ(not_audio.error(), sound_error());
}

TEST(DecodeSoundFileTest, AStereoFilePlaysAsTheMeanOfItsChannelsForAtMostThirtySeconds) {
  core::testing::TempDir dir;
  const auto file = dir.path() / "long.mp3";
  // 45 s: the left channel a 440 Hz tone, the right one silent.
  fw::testing::run_tool("sox -n -r 16000 -c 2 '" + file.string() + "' synth 45 sine 440 sine 440 remix 1 0 vol 0.8");
  auto decoded = decode_sound_file(file);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->sample_rate, 16000u);
  // The 45 s are cut at exactly 30 s, 480000 samples at the file's own rate; nothing is resampled
  // to 22050 Hz.
  EXPECT_EQ(decoded->samples.size(), 30u * 16000);
  float peak = 0;
  for (float x : decoded->samples) peak = std::max(peak, std::fabs(x));
  // The mean of 0.8 and silence is 0.4; a sum, or the left channel alone, would peak near 0.8. The
  // margin leaves room for the lossy MP3 encoding.
  EXPECT_NEAR(peak, 0.4f, 0.05f);  // half the left channel's level
}

}  // namespace
}  // namespace tobri::desktop::sound
