// The focus timer's wire forms: the snapshot that commands answer and
// events carry, and the sessions of the history. The settings' form is the
// one they are stored in (core/timer/timer_settings.h).
#pragma once

#include <span>

#include <nlohmann/json.hpp>

#include "core/timer/timer_session.h"
#include "core/timer/timer_state.h"

namespace tobri::desktop {

// {"status","durationMs","remainingMs","endsAtMs","finishedAtMs","taskId",
// "phase","rounds","focusMs"} in this order; absent values are null.
nlohmann::ordered_json timer_snapshot_json(const core::timer::TimerSnapshot& snapshot);

// {"id","phase","outcome","startedAt","endedAt","elapsedMs","plannedMs",
// "taskId","taskTitle","note","updatedAt"}, every key present, absent texts null.
nlohmann::ordered_json timer_session_json(const core::timer::TimerSession& session);
// The sessions in list order; [] when there are none.
nlohmann::ordered_json timer_sessions_json(std::span<const core::timer::TimerSession> sessions);

}  // namespace tobri::desktop
