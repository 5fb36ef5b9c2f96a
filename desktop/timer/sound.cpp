// Playing the timer's sounds: the choice of sound and volume, the WAV image,
// the custom sound looked up in the sounds folder and kept decoded, and the
// framework's player slot, where each new sound cuts off the last.
#include "desktop/timer/sound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "desktop/timer/synth.h"
#include "framework/sound/decode_audio.h"
#include "framework/sound/sound.h"

namespace tobri::desktop::sound {
namespace {

using core::timer::TimerSound;

// Little-endian writers into an image of fixed size.
void put_u16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_tag(uint8_t* at, const char (&tag)[5]) { std::copy(tag, tag + 4, at); }

// Failures to play are nobody's business here: the sound simply is not heard.
void play_wav(const fw::AppHandle& app, std::vector<uint8_t> wav) { (void)app.sound().play_wav(std::move(wav)); }

}  // namespace

std::string_view sound_error() { return "Couldn't play that file. Try an MP3 or WAV"; }

std::vector<uint8_t> build_wav(std::span<const float> samples, uint32_t sample_rate, float gain) {
  const auto data_size = static_cast<uint32_t>(2 * samples.size());
  std::vector<uint8_t> out(44 + std::size_t{data_size});
  uint8_t* p = out.data();
  put_tag(p, "RIFF");
  put_u32(p + 4, 36 + data_size);
  put_tag(p + 8, "WAVE");
  put_tag(p + 12, "fmt ");
  put_u32(p + 16, 16);
  put_u16(p + 20, 1);  // PCM
  put_u16(p + 22, 1);  // one channel
  put_u32(p + 24, sample_rate);
  put_u32(p + 28, sample_rate * 2);  // bytes per second
  put_u16(p + 32, 2);                // bytes per frame
  put_u16(p + 34, 16);               // bits per sample
  put_tag(p + 36, "data");
  put_u32(p + 40, data_size);
  // The volume acts as the square of its fraction: half volume is a quarter of full scale.
  const float scale = gain * gain;
  p += 44;
  for (const float x : samples) {
    float y = std::clamp(scale * x, -1.0f, 1.0f) * 32767.0f;
    if (std::isnan(y)) y = 0.0f;  // a NaN from a float file has no integer form
    const auto sample = static_cast<int16_t>(std::clamp(y, -32768.0f, 32767.0f));  // towards zero
    put_u16(p, static_cast<uint16_t>(sample));
    p += 2;
  }
  return out;
}

std::optional<std::filesystem::path> SoundsFolder::find_custom_sound_file() const {
  if (dir_.empty()) return std::nullopt;
  for (const char* ext : {"mp3", "wav", "ogg", "flac", "m4a", "aac"}) {
    auto path = dir_ / fmt::format("custom.{}", ext);
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return std::nullopt;
}

std::optional<DecodedSound> SoundsFolder::custom_sound() {
  std::lock_guard lock(mutex_);
  if (!custom_) {
    const auto file = find_custom_sound_file();
    if (!file) return std::nullopt;
    auto decoded = decode_sound_file(*file);
    if (!decoded) return std::nullopt;
    custom_ = std::move(decoded).value();
  }
  return custom_;  // a copy, so the image is built outside the lock
}

void SoundsFolder::replace_custom_sound(DecodedSound sound) {
  std::lock_guard lock(mutex_);
  custom_ = std::move(sound);
}

bool SoundsFolder::custom_sound_cached() const {
  std::lock_guard lock(mutex_);
  return custom_.has_value();
}

Expected<DecodedSound, std::string> decode_sound_file(const std::filesystem::path& path) {
  auto decoded = fw::decode_audio(path, std::chrono::seconds(30));
  if (!decoded) {
    if (decoded.error().code == fw::ErrorCode::Io) {
      return unexpected(fmt::format("Can't read that file: {}", decoded.error().message));
    }
    return unexpected(std::string(sound_error()));
  }
  return DecodedSound{std::move(decoded->samples), decoded->sample_rate};
}

bool custom_sound_cached(const fw::AppHandle& app) {
  const auto folder = app.try_state<SoundsFolder>();
  return folder && folder->custom_sound_cached();
}

void play_sound(const fw::AppHandle& app, SoundKind kind, uint8_t volume) {
  if (!app) return;
  const auto* choice = std::get_if<TimerSound>(&kind);
  if (choice && *choice == TimerSound::System) {
    (void)app.sound().play_system_sound();  // whatever the volume
    return;
  }
  if (choice && *choice == TimerSound::None) return;
  if (volume == 0) return;
  const float gain = static_cast<float>(std::min<unsigned>(volume, 100)) / 100.0f;

  if (!choice) return play_wav(app, build_wav(synthesize(Chime::Tick), kSynthRate, gain));
  switch (*choice) {
    case TimerSound::Bell:
      return play_wav(app, build_wav(synthesize(Chime::Bell), kSynthRate, gain));
    case TimerSound::Digital:
      return play_wav(app, build_wav(synthesize(Chime::Digital), kSynthRate, gain));
    case TimerSound::Soft:
      return play_wav(app, build_wav(synthesize(Chime::Soft), kSynthRate, gain));
    case TimerSound::Custom:
      if (const auto folder = app.try_state<SoundsFolder>()) {
        if (auto sound = folder->custom_sound()) play_wav(app, build_wav(sound->samples, sound->sample_rate, gain));
      }
      return;
    case TimerSound::System:
    case TimerSound::None:
      return;
  }
}

}  // namespace tobri::desktop::sound
