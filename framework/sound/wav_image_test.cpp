// The WAV image check: what a good image holds, the images refused, a data
// chunk cut short, and the peak of each sample width.
#include "framework/sound/wav_image.h"

#include <algorithm>
#include <initializer_list>

#include <gtest/gtest.h>

#include "framework/sound/testing/audio_fixtures.h"

namespace tobri::fw {
namespace {

using testing::pcm16_wav;

// These tests build small images in memory with pcm16_wav, change them, and check what
// read_wav_image and wav_peak make of them. The changes go to fixed places in the header: format
// at byte 20, channels at 22, rate at 24, bits at 34, the data chunk at 36 with its size at 40,
// samples from 44. A fixture with another header layout would break these offsets.
TEST(WavImageTest, ReadsTheFormatAndFindsTheSamplesPastOtherChunks) {
  auto wav = pcm16_wav(22050, 2, {1, -2, 3, -4, 5, -6});
  // A LIST chunk of odd size (padded) between the format and the samples.
  const std::vector<uint8_t> list{'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  // Byte 36 is where the format chunk ends. The 12 bytes put in are an 8-byte chunk header, 3
  // bytes of content and the pad byte, which the chunk's own size of 3 leaves out.
  wav.insert(wav.begin() + 36, list.begin(), list.end());
  auto image = read_wav_image(wav);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->format, 1);
  EXPECT_EQ(image->channels, 2);
  EXPECT_EQ(image->sample_rate, 22050u);
  EXPECT_EQ(image->bits_per_sample, 16);
  EXPECT_EQ(image->data_offset, 44u + list.size());
  EXPECT_EQ(image->data_size, 12u);
  EXPECT_EQ(image->frames(), 3u);
}

TEST(WavImageTest, ADataChunkLongerThanTheImageIsReadToTheLastWholeFrame) {
  auto wav = pcm16_wav(8000, 2, {1, 2, 3, 4});
  // The header still claims 8 bytes but 7 are left; with 4-byte frames that cuts to 4 bytes, one
  // frame.
  wav.pop_back();  // half a sample short
  auto image = read_wav_image(wav);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->data_size, 4u);
  EXPECT_EQ(image->frames(), 1u);
}

TEST(WavImageTest, RefusesWhatIsNotAPlayableImage) {
  const auto good = pcm16_wav(8000, 1, {0, 0});
  // Overwrites bytes in a copy without changing its length, so each case differs from the good
  // image in one field.
  const auto with = [&](std::size_t at, std::initializer_list<uint8_t> bytes) {
    auto copy = good;
    std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(at));
    return copy;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"not RIFF", with(0, {'R', 'I', 'F', 'X'})},
      {"not WAVE", with(8, {'A', 'V', 'I', ' '})},
      {"ADPCM", with(20, {2, 0})},
      {"12 bits", with(34, {12, 0})},
      {"16-bit float", with(20, {3, 0})},
      {"no channels", with(22, {0, 0})},
      {"rate 0", with(24, {0, 0, 0, 0})},
      {"no data chunk", std::vector<uint8_t>(good.begin(), good.begin() + 36)},
      {"data before fmt", with(12, {'d', 'a', 't', 'a'})},
  };
  // The name tells which case failed, as the loop goes on after a failure.
  for (const auto& c : cases) EXPECT_FALSE(read_wav_image(c.bytes)) << c.name;
}

TEST(WavImageTest, ThePeakIsTheLoudestSampleAsAFractionOfFullScale) {
  const auto peak_of = [](const std::vector<uint8_t>& wav) {
    auto image = read_wav_image(wav);
    EXPECT_TRUE(image) << image.error().message;
    // -1 lies outside the range of a peak, so a refused image fails the comparison too.
    return image ? wav_peak(wav, *image) : -1.0;
  };
  EXPECT_DOUBLE_EQ(peak_of(pcm16_wav(8000, 1, {0, 0})), 0.0);
  // The negative sample is the loudest: 16384 / 32768 = 0.5, against 0.25 for 8192.
  EXPECT_DOUBLE_EQ(peak_of(pcm16_wav(8000, 1, {100, -16384, 8192})), 0.5);
  EXPECT_DOUBLE_EQ(peak_of(pcm16_wav(8000, 1, {-32768})), 1.0);

  // Other widths: the same header with other bits per sample and data.
  const auto image_of = [](uint16_t format, uint16_t bits, std::vector<uint8_t> data) {
    auto wav = pcm16_wav(8000, 1, {});
    wav[20] = static_cast<uint8_t>(format);
    wav[34] = static_cast<uint8_t>(bits);
    // Only the low byte of the size is written, so the data must stay below 256 bytes.
    wav[40] = static_cast<uint8_t>(data.size());
    wav.insert(wav.end(), data.begin(), data.end());
    return wav;
  };
  // 192 lies 64 above the midpoint, 64 / 128 = 0.5; 96 lies only 32 below it.
  EXPECT_DOUBLE_EQ(peak_of(image_of(1, 8, {128, 192, 96})), 0.5);            // unsigned around 128
  EXPECT_DOUBLE_EQ(peak_of(image_of(1, 24, {0x00, 0x00, 0xC0})), 0.5);       // -2^22
  EXPECT_DOUBLE_EQ(peak_of(image_of(1, 32, {0, 0, 0, 0x20})), 0.25);         // 2^29
  EXPECT_DOUBLE_EQ(peak_of(image_of(3, 32, {0, 0, 0x40, 0xBF})), 0.75);      // -0.75f
  EXPECT_DOUBLE_EQ(peak_of(image_of(3, 32, {0, 0, 0xC0, 0x7F})), 1.0);       // NaN counts as full scale
}

}  // namespace
}  // namespace tobri::fw
