// The app updater: its shared status, pushed to the pages as
// "update://changed"; the check 90 s after start, then 6 hours after the end
// of each check (on the app's time source), and on request; and the install
// of the update that the last check found. This header is what other areas,
// the set-up and the entry may use of it.
#pragma once

#include <string>

#include "desktop/ipc/dispatch.h"
#include "framework/app.h"
#include "framework/updater/updater.h"

namespace tobri::desktop {

// The configuration's updater section: the built-in update key (a build
// setting) and the endpoint below the service API's built-in base URL.
fw::UpdaterConfig updater_config(const std::string& version);

// The updater's part of the set-up (`start_updater`): publishes the updater's
// state and starts the turns of `tobri-updates`. Answers the update command
// rows.
CommandRows register_updater(fw::AppHandle& app);
// The command rows alone, as the table joins them.
CommandRows updater_commands();

}  // namespace tobri::desktop
