// The entry to the GTK backend: windows with WebKitGTK web views on an X11
// display (under a Wayland session, through XWayland). What a program needs
// to choose it and build its app on it; no toolkit type appears here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/backend.h"
#include "framework/dialogs.h"

namespace tobri::fw::gtk {

struct GtkOptions {
  // Whether the page of a window on `origin` (for example "tobri://localhost")
  // may learn the names of the machine's media devices. None: never.
  std::function<bool(const std::string& origin)> allow_device_info;
  // A check for tests: once a window's page has loaded, the backend makes a
  // command call from inside the page, through the page's bridge, and logs
  // "window `<label>`: the page answered <reply>".
  bool probe_pages = false;
  // The app's identifier, which names it to the session manager.
  std::string app_id;
  // The app's name as notifications show it.
  std::string app_name;
  // Shown by the session manager while the app keeps the session from
  // ending; none: the app does not ask the session manager to wait.
  std::string session_end_reason;
};

// The environment variable that turns the page probe on ("1").
inline constexpr const char* kProbePagesEnv = "TOBRI_GTK_PROBE";

// Opens the display named by $DISPLAY with GTK on the calling thread, which
// becomes the main thread. False when there is none or it cannot be opened;
// true again on later calls once it has been opened.
bool open_display();

// The backend; open_display() must have succeeded on the calling thread.
std::unique_ptr<Backend> make_gtk_backend(GtkOptions options = {});

// Shows a start-up message as a GTK message box (for a start that failed
// before there was an app); open_display() must have succeeded.
StartupMessagePresenter startup_message_presenter();

}  // namespace tobri::fw::gtk
