// The GTK backend's sound: GStreamer players for WAV images and, apart, for
// the desktop's message sound, with the display's beep when that cannot play.
#include "framework/gtk/gtk_backend.h"
#include "framework/sound/gst_wav_player.h"

namespace tobri::fw::gtk {

GstSoundOutput& GtkBackend::sound_output() {
  std::lock_guard lock(sound_mutex_);
  if (!sound_) sound_ = std::make_unique<GstSoundOutput>();
  return *sound_;
}

Status GtkBackend::play_wav_impl(std::shared_ptr<const std::vector<uint8_t>> wav) {
  return sound_output().play_wav(std::move(wav));
}

Status GtkBackend::play_system_sound_impl() {
  if (sound_output().play_alert()) return Ok{};
  // The display is the main thread's; the beep is queued, not waited for.
  if (!later([] { gdk_display_beep(gdk_display_get_default()); })) {
    return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
  }
  return Ok{};
}

}  // namespace tobri::fw::gtk
