// The short sounds of the focus timer and of ringing alarms: three chimes
// synthesised in memory, the user's imported custom sound, the system sound
// and the one-second tick. Every sound but the system one becomes a 16-bit
// mono WAV image played from memory; a new sound cuts off the one playing.
// Nothing here writes log lines or reports a failure to play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/base/expected.h"
#include "core/timer/timer_sound.h"
#include "framework/app.h"

namespace tobri::desktop::sound {

// The tick click: a seventh kind that only the timer driver plays.
struct TickClick {};
using SoundKind = std::variant<core::timer::TimerSound, TickClick>;

// A decoded audio file: mono samples in -1 … 1 at the file's own rate.
struct DecodedSound {
  std::vector<float> samples;
  uint32_t sample_rate = 0;
};

// The sounds folder of the data folder, with the custom sound decoded from
// it: managed state, published by the timer's set-up. Until it exists the
// custom sound plays nothing and an import is refused.
class SoundsFolder {
 public:
  explicit SoundsFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}
  SoundsFolder(const SoundsFolder&) = delete;
  SoundsFolder& operator=(const SoundsFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // The first regular file custom.{mp3,wav,ogg,flac,m4a,aac} in the folder;
  // none when there is no such file.
  std::optional<std::filesystem::path> find_custom_sound_file() const;

  // The custom sound's samples and rate, decoded from its file on first use
  // and kept from then on (never refreshed from the file behind its back);
  // none when there is no file or it does not decode.
  std::optional<DecodedSound> custom_sound();
  // Replaces the kept custom sound (the custom sound import, after it copied
  // the file into the folder).
  void replace_custom_sound(DecodedSound sound);
  // Whether the custom sound is decoded and kept, so playing it decodes nothing.
  bool custom_sound_cached() const;

 private:
  const std::filesystem::path dir_;
  mutable std::mutex mutex_;  // held while the file is looked up and decoded
  std::optional<DecodedSound> custom_;
};

// Prepares the sound on the calling thread and starts it; returns once it
// plays. Volume is percent; above 100 counts as 100. The custom sound comes
// from the app's SoundsFolder.
void play_sound(const fw::AppHandle& app, SoundKind kind, uint8_t volume);

// Decodes at most 30 s of the file's first audio track, mixed down to mono.
// Errors are texts for the user: "Can't read that file: {}" or sound_error().
Expected<DecodedSound, std::string> decode_sound_file(const std::filesystem::path& path);

// "Couldn't play that file. Try an MP3 or WAV"
std::string_view sound_error();

// Whether the app has a SoundsFolder whose custom sound is decoded and kept.
bool custom_sound_cached(const fw::AppHandle& app);

// The WAV image: 44-byte header, then each sample as gain² · x clamped to
// -1 … 1, times 32767, as signed 16-bit.
std::vector<uint8_t> build_wav(std::span<const float> samples, uint32_t sample_rate, float gain);

}  // namespace tobri::desktop::sound
