// The pages' look: the Appearance state with its refresh and event, and the
// appearance commands. This header is what other areas and the set-up may
// use of it; the state is offered because the shell places window `main` by
// it and reports the display it is on.
#pragma once

#include <memory>

#include "desktop/appearance/appearance_state.h"
#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::desktop {

// The appearance's part of the set-up, on the main thread: publishes the
// Appearance state (publish_appearance). Answers the appearance command rows,
// or the failure to publish.
fw::Result<CommandRows> register_appearance(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
// The command rows alone, as the table joins them.
CommandRows appearance_commands();

}  // namespace tobri::desktop
