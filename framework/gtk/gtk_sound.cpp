// The GTK backend's sound: one GStreamer player for WAV images and the
// desktop's message sound, with the display's beep when that cannot play.
#include "framework/gtk/gtk_backend.h"
#include "framework/sound/gst_wav_player.h"

namespace tobri::fw::gtk {

Status GtkBackend::play_wav_impl(std::shared_ptr<const std::vector<uint8_t>> wav) {
  std::lock_guard lock(player_mutex_);
  if (!player_) player_ = std::make_unique<GstWavPlayer>();
  return player_->play(std::move(wav));
}

Status GtkBackend::play_system_sound_impl() {
  {
    std::lock_guard lock(player_mutex_);
    if (!player_) player_ = std::make_unique<GstWavPlayer>();
    if (play_message_sound(*player_)) return Ok{};
  }
  // The display is the main thread's; the beep is queued, not waited for.
  if (!later([] { gdk_display_beep(gdk_display_get_default()); })) {
    return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
  }
  return Ok{};
}

}  // namespace tobri::fw::gtk
