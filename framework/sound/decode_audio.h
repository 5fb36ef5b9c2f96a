// Decodes an audio file (MP3, WAV, OGG Vorbis, FLAC, M4A/AAC and whatever
// else the installed GStreamer plug-ins read) into mono float samples at the
// file's own rate. No sound device is needed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "framework/types.h"

namespace tobri::fw {

struct DecodedAudio {
  std::vector<float> samples;  // mono, nominally -1 … 1
  uint32_t sample_rate = 0;    // Hz, the file's own
};

// Decodes the first audio track of the file, each frame mixed down to the
// mean of its channels, and stops after `limit` of sound (the samples are
// then cut to exactly limit × rate); the rest of the file is never decoded.
// Fails with Io and the system's error text ("No such file or directory")
// when the file cannot be opened for reading, with Unsupported when
// GStreamer cannot start, and with Other when the file holds no audio that
// decodes to at least one sample.
Result<DecodedAudio> decode_audio(const std::filesystem::path& path,
                                  std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace tobri::fw
