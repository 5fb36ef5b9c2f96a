// The set-up hook and the callbacks the entry registers with the framework.
#pragma once

#include <string>
#include <vector>

#include "framework/app.h"

namespace tobri::desktop {

// Runs once on the main thread when the event loop starts.
fw::Status setup_app(fw::AppHandle& app);

// A second start of the program handed its command line to this one.
void on_second_instance(const fw::AppHandle& app, std::vector<std::string> args, std::string cwd);

// The event loop's run events.
void on_run_event(const fw::AppHandle& app, const fw::RunEvent& event);

}  // namespace tobri::desktop
