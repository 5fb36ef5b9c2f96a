// The entry to the GTK backend: windows with WebKitGTK web views on an X11
// display (under a Wayland session, through XWayland). What a program needs
// to choose it and build its app on it; no toolkit type appears here. The
// program reaches it only through the module's table (module.cpp); tests link
// it directly.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/backend.h"
#include "framework/backend_module.h"
#include "framework/dialogs.h"

namespace tobri::fw::gtk {

// The options the program gives a windowing backend (framework/backend_module.h).
using GtkOptions = WindowedOptions;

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
