// The set-up hook and the callbacks the entry registers with the framework.
#pragma once

#include <string>
#include <vector>

#include "framework/app.h"

namespace tobri::desktop {

// Runs once on the main thread when the event loop starts, before any window,
// page or command exists; its order is fixed (later steps rely on the states
// earlier steps published). Each area takes part through its entry
// register_<area>, which publishes its states, starts its threads and
// answers its command rows; the joined table is published last.
fw::Status setup_app(fw::AppHandle& app);

// Added right after the single-instance facility, before anything logs or
// serves: a start that finds the data folder held by a running app it can
// reach hands its command line over and ends with code 0, as a second start
// in the same runtime folder does; otherwise the folder's lock is taken (or
// waited for, from an app that is ending), and what came of it is reported
// by the set-up's first step.
fw::Facility data_folder_facility();

// The option that keeps the app off the display. A second start's own options
// are no part of its link: `tobri-galdrum --headless LINK` hands LINK on as
// `tobri-galdrum LINK` does.
inline constexpr const char* kHeadlessOption = "--headless";

// A second start of the program handed its command line to this one: a link
// of the app's scheme goes to the deep-link event, and the panel comes up.
void on_second_instance(const fw::AppHandle& app, std::vector<std::string> args, std::string cwd);

// Logs "could not open data: {}", shows the start-up error dialog with the
// error and the data folder, and ends the process with exit code 1.
[[noreturn]] void fail_data_open(const fw::AppHandle& app, const std::string& error);

// The dialog's message of a data failure: the error's text and the data
// folder's ("(unknown)" when it cannot be resolved).
std::string data_failure_message(const std::string& error, const std::string& folder_text);

}  // namespace tobri::desktop
