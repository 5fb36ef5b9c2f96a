// Reads what a WAV image in memory holds: its format chunk and where its
// samples lie, and the loudest sample. The player slot refuses bytes that are
// not such an image; the headless backend records what it would have played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "framework/types.h"

namespace tobri::fw {

struct WavImage {
  uint16_t format = 0;  // 1: integer PCM, 3: 32-bit float (the extensible form reads as its sub-format)
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;
  std::size_t data_offset = 0;  // where the samples start in the image
  std::size_t data_size = 0;    // their bytes, cut to the image's end and to whole frames
  std::size_t frames() const;
};

// A RIFF/WAVE image with a "fmt " chunk that names integer PCM of 8, 16, 24
// or 32 bits or 32-bit float, one or more channels and a rate above 0, then a
// "data" chunk. A data chunk that claims more bytes than the image holds is
// read up to the image's end, as players do.
Result<WavImage> read_wav_image(std::span<const uint8_t> bytes);

// The largest magnitude among the samples, as a fraction of full scale:
// 0 for silence, 1 for a sample at the lowest integer value (or a float of
// magnitude 1 or more).
double wav_peak(std::span<const uint8_t> bytes, const WavImage& image);

}  // namespace tobri::fw
