// Choosing and playing the ring sound.
#include "desktop/alarms/ring_sound.h"

#include <algorithm>

#include "desktop/timer/timer.h"

namespace tobri::desktop {

// Turns the timer's stored sound settings into an audible ring sound and plays it once; the
// settings are read anew at each play, so a changed sound or volume counts from the next ring.
RingSound ring_sound_for(const core::Result<core::timer::TimerSettings>& settings) {
  if (!settings) return RingSound{};
  RingSound ring;
  ring.kind = settings->sound == core::timer::TimerSound::None ? core::timer::TimerSound::Bell
                                                               : settings->sound;
  // A volume of 20 becomes 60, while 90 stays 90. The explicit uint8_t is needed: std::max can't
  // deduce one type from a uint8_t and an int.
  ring.volume = std::max<uint8_t>(settings->volume, 60);
  return ring;
}

void play_ring_sound(const fw::AppHandle& app, core::Core& core) {
  const RingSound ring = ring_sound_for(core.timer.load_timer_settings());
  sound::play_sound(app, ring.kind, ring.volume);
}

}  // namespace tobri::desktop
