// Audio fixtures for tests: WAV images written byte by byte, and audio files
// made on the spot with sox and gst-launch-1.0 (scripts/setup.sh installs both).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tobri::fw::testing {

// A 16-bit integer PCM WAV image of interleaved samples.
inline std::vector<uint8_t> pcm16_wav(uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples) {
  const auto data = static_cast<uint32_t>(2 * samples.size());
  std::vector<uint8_t> out(44 + std::size_t{data});
  std::size_t at = 0;
  const auto u16 = [&](uint16_t v) {
    out[at++] = static_cast<uint8_t>(v);
    out[at++] = static_cast<uint8_t>(v >> 8);
  };
  const auto u32 = [&](uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  };
  const auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out[at++] = static_cast<uint8_t>(t[i]);
  };
  tag("RIFF");
  u32(36 + data);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  tag("data");
  u32(data);
  for (const int16_t s : samples) u16(static_cast<uint16_t>(s));
  return out;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("could not write " + path.string());
}

// Runs a shell command with its output discarded; throws when it fails.
inline void run_tool(const std::string& command) {
  const std::string quiet = command + " >/dev/null 2>&1";
  if (std::system(quiet.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A sine tone of `seconds` at `rate` with `channels`, in the format its
// extension names: wav, mp3, ogg and flac through sox, m4a through
// GStreamer's AAC encoder and MP4 muxer (sox writes no AAC).
inline std::filesystem::path make_tone(const std::filesystem::path& path, double seconds, uint32_t rate,
                                       int channels = 1) {
  if (path.extension() == ".m4a") {
    const auto buffers = static_cast<long>(seconds * rate / 1024) + 1;
    run_tool("gst-launch-1.0 -q audiotestsrc volume=0.5 num-buffers=" + std::to_string(buffers) +
             " samplesperbuffer=1024 ! audio/x-raw,rate=" + std::to_string(rate) +
             ",channels=" + std::to_string(channels) + " ! audioconvert ! avenc_aac ! mp4mux ! filesink location='" +
             path.string() + "'");
  } else {
    run_tool("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " '" + path.string() +
             "' synth " + std::to_string(seconds) + " sine 440 vol 0.5");
  }
  return path;
}

}  // namespace tobri::fw::testing
