// The player slot: the framework's check of a WAV image, the slot's bytes and
// lock, and the road to the backend's sound hooks.
#include "framework/sound/sound.h"

#include "framework/app_core.h"
#include "framework/sound/wav_image.h"

namespace tobri::fw {

// --- AppCore ---------------------------------------------------------------------------------

Status AppCore::play_wav(WavBytes wav) {
  if (!wav) return fail(ErrorCode::Other, "no WAV image to play");
  if (auto image = read_wav_image(*wav); !image) return unexpected(std::move(image).error());
  std::lock_guard lock(sound_mutex_);
  // shutdown() takes this lock after it set the flag, so no hook runs once
  // the backend has begun to shut down.
  if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
  sound_slot_ = wav;
  return backend_->play_wav_impl(std::move(wav));
}

Status AppCore::play_system_sound() {
  std::lock_guard lock(sound_mutex_);
  if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
  return backend_->play_system_sound_impl();
}

// --- handles ---------------------------------------------------------------------------------

Sound AppHandle::sound() const { return Sound(*this); }

Status Sound::play_wav(WavBytes wav) const { return app_.core().play_wav(std::move(wav)); }
Status Sound::play_wav(std::vector<uint8_t> wav) const {
  return play_wav(std::make_shared<const std::vector<uint8_t>>(std::move(wav)));
}
Status Sound::play_system_sound() const { return app_.core().play_system_sound(); }

}  // namespace tobri::fw
