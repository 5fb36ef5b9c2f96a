// Publishing the ringing plug-in alarms: the pages hear "alarms://changed",
// the panel stays visible while an alarm rings in it, a newly ringing panel
// alarm is announced once (a log line and the ring sound), and the overlay
// is open exactly while a full-screen alarm rings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/core_state.h"
#include "framework/app.h"

namespace tobri::desktop {

inline constexpr const char* kAlarmsChangedEvent = "alarms://changed";

// Process-wide, written only by sync_ringing_alarms.
// At least one ringing alarm rings in the panel; the panel never counts as
// hidden while it is set.
inline std::atomic<bool> ALARM_RINGING_IN_PANEL{false};
// At least one ringing alarm is full-screen; the alarm thread repeats the
// ring sound while it is set.
inline std::atomic<bool> FULL_SCREEN_ALARM_RINGING{false};
// The newest ringing-since (Unix ms) of a panel alarm already announced; it
// only grows.
inline std::atomic<int64_t> LAST_RING_ANNOUNCED_AT{0};

// Plays the ring sound once.
using RingPlayer = std::function<void()>;

// Any thread, holding no alarm lock; window work goes through the main
// thread. A failure to read the ringing alarms is logged and changes nothing.
void sync_ringing_alarms(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
// The same with the ring sound played through `ring`.
void sync_ringing_alarms(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                         const RingPlayer& ring);

// The player of the real ring sound (play_ring_sound).
RingPlayer ring_player(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core);

}  // namespace tobri::desktop
