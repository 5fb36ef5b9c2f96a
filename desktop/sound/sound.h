// The short sounds of the focus timer and of ringing alarms: three chimes
// synthesised in memory, the user's imported custom sound, the system sound
// and the one-second tick. Every sound but the system one becomes a 16-bit
// mono WAV image played from memory; a new sound cuts off the one playing.
// Nothing here writes log lines or reports a failure to play.
#pragma once

#include <cstdint>
#include <filesystem>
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

// Prepares the sound on the calling thread and starts it; returns once it
// plays. Volume is percent; above 100 counts as 100.
void play_sound(const fw::AppHandle& app, SoundKind kind, uint8_t volume);

// The first regular file custom.{mp3,wav,ogg,flac,m4a,aac} in the sounds
// folder; none while the folder is not fixed yet or no such file exists.
std::optional<std::filesystem::path> find_custom_sound_file();

// Decodes at most 30 s of the file's first audio track, mixed down to mono.
// Errors are texts for the user: "Can't read that file: {}" or sound_error().
Expected<DecodedSound, std::string> decode_sound_file(const std::filesystem::path& path);

// "Couldn't play that file. Try an MP3 or WAV"
std::string_view sound_error();

// Replaces the cached custom sound (the custom sound import, after it copied
// the file into the sounds folder).
void replace_custom_sound(DecodedSound sound);

// Whether the custom sound is decoded and kept, so playing it decodes nothing.
bool custom_sound_cached();

// The WAV image: 44-byte header, then each sample as gain² · x clamped to
// -1 … 1, times 32767, as signed 16-bit.
std::vector<uint8_t> build_wav(std::span<const float> samples, uint32_t sample_rate, float gain);

}  // namespace tobri::desktop::sound
