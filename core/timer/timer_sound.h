// The timer's sound choices, as the settings store them and the pages send
// them: "system", "bell", "digital", "soft", "custom", "none", in this order.
#pragma once

#include <string_view>

#include "core/json/enumeration.h"

namespace tobri::core::timer {

enum class TimerSound { System, Bell, Digital, Soft, Custom, None };

// Reads and names the six texts; any other text is refused with the reader's
// "unknown variant" error listing the six in order.
inline const json::Enumeration<TimerSound>& timer_sound_names() {
  static const auto names = json::enumeration<TimerSound>({{"system", TimerSound::System},
                                                           {"bell", TimerSound::Bell},
                                                           {"digital", TimerSound::Digital},
                                                           {"soft", TimerSound::Soft},
                                                           {"custom", TimerSound::Custom},
                                                           {"none", TimerSound::None}});
  return names;
}

inline std::string_view timer_sound_name(TimerSound sound) { return timer_sound_names().name(sound); }

}  // namespace tobri::core::timer
