// The desktop session's end: the app keeps the session from ending with the
// reason "Saving your notes…" while it saves, and runs its quit sequence.
#pragma once

#include <chrono>

#include "framework/app.h"

namespace tobri::desktop {

// The reason the session manager shows while the app saves.
inline constexpr const char* kSessionEndReason = "Saving your notes\u2026";

// How long the app waits for the data to be flushed once the session's end
// is announced; then it flushes itself and exits with code 0.
inline constexpr std::chrono::seconds kSessionEndWait{3};

// Starts the quit sequence (reason Session) whenever the backend reports that
// the session is ending, and from the first report on waits at most
// kSessionEndWait for the flush. Called once by the set-up.
void watch_session_end(const fw::AppHandle& app);

}  // namespace tobri::desktop
