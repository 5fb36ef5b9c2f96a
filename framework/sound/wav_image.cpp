// The RIFF chunk walk of a WAV image and the peak of its samples.
#include "framework/sound/wav_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace tobri::fw {
namespace {

constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;

// The reads here and in u32_at are unchecked, so the caller must first make sure that the bytes
// from `at` on exist.
uint16_t u16_at(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t u32_at(std::span<const uint8_t> b, std::size_t at) {
  // Each byte is widened before its shift; a top byte of 0x80 or more shifted by 24 as an int
  // would reach the sign bit.
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
bool tag_at(std::span<const uint8_t> b, std::size_t at, const char* tag) {
  return std::memcmp(b.data() + at, tag, 4) == 0;
}

Unexpected<Error> not_wav(std::string_view why) {
  return fail(ErrorCode::Other, fmt::format("not a WAV image: {}", why));
}

}  // namespace

// Whole frames, one sample per channel: 8 data bytes of 16-bit mono give 8 / 2 = 4. A zero frame
// size answers 0 instead of dividing by it.
std::size_t WavImage::frames() const {
  const std::size_t frame = std::size_t{channels} * (bits_per_sample / 8);
  return frame == 0 ? 0 : data_size / frame;
}

// Walks the chunks in order and returns at the first data chunk, so nothing after it is looked at.
// Chunks with other tags are skipped.
Result<WavImage> read_wav_image(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12 || !tag_at(bytes, 0, "RIFF") || !tag_at(bytes, 8, "WAVE")) {
    return not_wav("it does not start with RIFF....WAVE");
  }
  std::optional<WavImage> format;
  std::size_t at = 12;
  // `at` never passes the end, because the step below breaks first; otherwise this unsigned
  // subtraction would wrap.
  while (bytes.size() - at >= 8) {
    const uint32_t size = u32_at(bytes, at + 4);
    const std::size_t body = at + 8;
    const std::size_t available = bytes.size() - body;
    if (tag_at(bytes, at, "fmt ")) {
      // `size` is what the chunk claims and `available` what the image really holds; the fixed
      // offsets read below need both to reach.
      if (size < 16 || available < 16) return not_wav("the format chunk is too short");
      WavImage image;
      image.format = u16_at(bytes, body);
      image.channels = u16_at(bytes, body + 2);
      image.sample_rate = u32_at(bytes, body + 4);
      image.bits_per_sample = u16_at(bytes, body + 14);
      if (image.format == kExtensible) {
        if (size < 40 || available < 40) return not_wav("the extensible format chunk is too short");
        image.format = u16_at(bytes, body + 24);  // the sub-format GUID starts with the format code
      }
      const bool pcm = image.format == kPcm && (image.bits_per_sample == 8 || image.bits_per_sample == 16 ||
                                                image.bits_per_sample == 24 || image.bits_per_sample == 32);
      const bool flt = image.format == kFloat && image.bits_per_sample == 32;
      if (!pcm && !flt) {
        return not_wav(fmt::format("format {} with {} bits is not integer PCM or 32-bit float", image.format,
                                   image.bits_per_sample));
      }
      if (image.channels == 0) return not_wav("it has no channels");
      if (image.sample_rate == 0) return not_wav("its sample rate is 0");
      format = image;
    } else if (tag_at(bytes, at, "data")) {
      if (!format) return not_wav("the data chunk comes before the format chunk");
      WavImage image = *format;
      image.data_offset = body;
      const std::size_t frame = std::size_t{image.channels} * (image.bits_per_sample / 8);
      // A data chunk that claims more than is there is cut to the bytes present, then to whole
      // frames: 10 bytes of 16-bit stereo keep 8. The format checks above guarantee that `frame`
      // is not 0.
      const std::size_t data = std::min<std::size_t>(size, available);
      image.data_size = data - data % frame;
      return image;
    }
    // Chunks are padded to an even size.
    const std::size_t next = body + std::size_t{size} + (size & 1);
    if (next > bytes.size()) break;
    at = next;
  }
  return not_wav(format ? "it has no data chunk" : "it has no format chunk");
}

// `image` must describe these same `bytes`, since its offset and size are used unchecked. The peak
// spans all channels, from 0 for no samples to 1 for full scale.
double wav_peak(std::span<const uint8_t> bytes, const WavImage& image) {
  const auto data = bytes.subspan(image.data_offset, image.data_size);
  double peak = 0;
  const std::size_t width = image.bits_per_sample / 8;
  for (std::size_t at = 0; at + width <= data.size(); at += width) {
    double level = 0;
    if (image.format == kFloat) {
      uint32_t raw = u32_at(data, at);
      float value;
      std::memcpy(&value, &raw, sizeof value);
      // NaN and infinity count as full scale, and values beyond 1 are clamped.
      level = std::isfinite(value) ? std::min(1.0, std::fabs(double{value})) : 1.0;
    } else if (width == 1) {
      level = std::fabs(static_cast<double>(data[at]) - 128) / 128;  // 8-bit samples are unsigned
    } else {
      // Little-endian two's complement of `width` bytes, widened through the top byte.
      int64_t value = static_cast<int8_t>(data[at + width - 1]);
      // For the bytes 00 C0 the top byte gives -64, then -64 * 256 + 0 = -16384, which the next
      // line turns into 16384 / 32768 = 0.5.
      for (std::size_t i = width - 1; i-- > 0;) value = value * 256 + data[at + i];
      level = std::fabs(static_cast<double>(value)) / static_cast<double>(int64_t{1} << (8 * width - 1));
    }
    peak = std::max(peak, level);
  }
  return peak;
}

}  // namespace tobri::fw
