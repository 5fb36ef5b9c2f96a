// The focus timer with its sounds: the commands, the driver thread with its
// toasts, the events, the history's export and the custom sound. This header
// is what other areas and the set-up may use of it; the sounds are offered
// because ringing alarms play them too.
#pragma once

#include <filesystem>
#include <memory>

#include "desktop/ipc/dispatch.h"
#include "desktop/timer/sound.h"
#include "desktop/timer/timer_events.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// The timer's part of the set-up, in this order: publishes the sounds
// folder (`sounds` in the data folder) and starts the driver thread with its
// toast actions. Answers the timer's command rows.
CommandRows register_timer(fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                           const std::filesystem::path& data_dir);
// The command rows alone, as the table joins them.
CommandRows timer_commands();

}  // namespace tobri::desktop
