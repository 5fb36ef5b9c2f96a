// The desktop session is ending (the user logs out or the machine shuts
// down). A backend that hears it from the session manager, or from the login
// manager that announces a shutdown, sends this event to the app's in-process
// listeners (AppHandle::listen), once per announcement; the app answers by
// starting its quit sequence, and the backend keeps the session from ending
// while the process lives on, with the reason the app gave it.
#pragma once

namespace tobri::fw {

inline constexpr const char* kSessionEndingEvent = "session://ending";

}  // namespace tobri::fw
