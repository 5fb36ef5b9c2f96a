// The sound command: `timer_preview_sound` plays a timer sound once at a
// volume, so the settings page can try it.
#include <boost/asio/post.hpp>

#include "core/timer/timer_sound.h"
#include "desktop/timer/commands.h"
#include "desktop/timer/sound.h"

namespace tobri::desktop {

using core::timer::TimerSound;

CommandResult timer_preview_sound(CommandCall& call) {
  const TimerSound choice = call.record("sound", core::timer::timer_sound_names());
  const uint8_t volume = call.u8("volume");
  if (choice == TimerSound::Custom && volume != 0 && !sound::custom_sound_cached(call.app())) {
    // Its first play decodes up to 30 seconds of audio: that happens on the
    // blocking pool rather than on the main thread, and plays the same sound.
    boost::asio::post(call.app().runtime().blocking_executor(),
                      [app = call.app(), volume] { sound::play_sound(app, TimerSound::Custom, volume); });
  } else {
    sound::play_sound(call.app(), choice, volume);
  }
  return Json(nullptr);
}

}  // namespace tobri::desktop
