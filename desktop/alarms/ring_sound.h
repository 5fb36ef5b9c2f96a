// The ring sound of a plug-in alarm: the timer's sound and volume, never
// silent and never below volume 60.
#pragma once

#include <cstdint>

#include "core/base/error.h"
#include "core/core_state.h"
#include "core/timer/timer_settings.h"
#include "framework/app.h"

namespace tobri::desktop {

struct RingSound {
  core::timer::TimerSound kind = core::timer::TimerSound::Bell;
  uint8_t volume = 70;
  friend bool operator==(const RingSound&, const RingSound&) = default;
};

// The settings' sound with none made bell, at the larger of the settings'
// volume and 60; bell at 70 when the settings could not be read.
RingSound ring_sound_for(const core::Result<core::timer::TimerSettings>& settings);

// Reads the timer settings and plays the ring sound once. Logs nothing.
void play_ring_sound(const fw::AppHandle& app, core::Core& core);

}  // namespace tobri::desktop
