// Following the end of the desktop session.
#include "desktop/shell/session_end.h"

#include "desktop/shell/shutdown.h"
#include "framework/session_end.h"

namespace tobri::desktop {

void watch_session_end(const fw::AppHandle& app) {
  app.listen(fw::kSessionEndingEvent, [app](const fw::Json&) { request_quit(app, QuitReason::Session); });
}

}  // namespace tobri::desktop
