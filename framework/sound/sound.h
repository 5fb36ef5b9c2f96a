// The sound output of an application, reached as `app.sound()`: one player
// slot for WAV images held in memory, where a new sound cuts off the one still
// playing, and the desktop's alert sound. Every call may come from any thread
// and returns once the sound has started, without waiting for its end.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/app.h"
#include "framework/types.h"

namespace tobri::fw {

using WavBytes = std::shared_ptr<const std::vector<uint8_t>>;

class Sound {
 public:
  explicit Sound(AppHandle app) : app_(std::move(app)) {}

  // Stops what the slot plays, keeps `wav` in the slot (alive until the next
  // sound replaces it) and starts it. Fails when the bytes are not a WAV
  // image of integer PCM or 32-bit float samples (see wav_image.h), when the
  // backend cannot play, or with EventLoopClosed once the app shuts down.
  Status play_wav(WavBytes wav) const;
  Status play_wav(std::vector<uint8_t> wav) const;
  // The desktop's alert sound; it does not go through the slot's bytes.
  Status play_system_sound() const;

 private:
  AppHandle app_;
};

}  // namespace tobri::fw
