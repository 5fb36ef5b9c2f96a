// Media: what the apps on this machine play, with play/pause, next and
// previous, album art and app icons, through the worker thread `tobri-media`
// and the media commands. This header is what other areas and the set-up
// may use of it.
#pragma once

#include <string>

#include "core/base/expected.h"
#include "desktop/ipc/dispatch.h"
#include "desktop/media/worker.h"
#include "framework/app.h"
#include "framework/media_session.h"

namespace tobri::desktop {

// The media part of the set-up: creates the worker's queue and the shared
// snapshot (the default one), starts thread `tobri-media` (the program stops
// with "failed to spawn media thread" when it cannot), publishes the media
// state and answers the media command rows.
CommandRows register_media(fw::AppHandle& app);
// The media command rows alone (for a test that runs its own worker).
CommandRows media_commands();

// Sends a control to the worker and waits for its answer at most 3 seconds
// on the app's clock: done, the worker's failure text, or "The media app
// didn't respond" when the worker is gone, silent or dropped the request.
Expected<Ok, std::string> media_control_request(const fw::AppHandle& app, fw::MediaAction action);

}  // namespace tobri::desktop
