/*
 * Reads the shared update status under its lock, turns it into JSON and pushes it to listeners.
 * Code that changes the status does so under the mutex, lets go of it, then calls
 * emit_update_changed, which takes the lock again for its own copy.
 */
#include "desktop/updater/state.h"

#include <cmath>

#include "core/json/dump.h"
#include "framework/log.h"

namespace tobri::desktop {

const char* update_state_name(UpdateState state) {
  switch (state) {
    case UpdateState::Idle: return "idle";
    case UpdateState::Checking: return "checking";
    case UpdateState::Available: return "available";
    case UpdateState::Downloading: return "downloading";
    case UpdateState::Installing: return "installing";
    case UpdateState::Failed: return "failed";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new state lacks a name.
  return "idle";
}

UpdateStatus read_update_status(UpdaterState& state) {
  std::lock_guard lock(state.mutex);
  return state.status;
}

fw::Json update_status_json(const UpdateStatus& status) {
  auto text = [](const std::optional<std::string>& value) { return value ? fw::Json(*value) : fw::Json(nullptr); };
  fw::Json out = fw::Json::object();
  out["state"] = update_state_name(status.state);
  out["current"] = status.current;
  out["version"] = text(status.version);
  out["notes"] = text(status.notes);
  // JSON has no form for NaN or infinity, so such a progress counts as absent.
  out["progress"] = status.progress && std::isfinite(*status.progress) ? fw::Json(*status.progress) : fw::Json(nullptr);
  out["message"] = text(status.message);
  out["checkedAt"] = status.checked_at ? fw::Json(*status.checked_at) : fw::Json(nullptr);
  return out;
}

void write_update_status(const UpdateStatus& status, std::string& out) { out += json::dump(update_status_json(status)); }

UpdateStatus emit_update_changed(UpdaterState& state) {
  // The lock is already released when emit runs, and the status returned is the very copy that was
  // sent.
  UpdateStatus status = read_update_status(state);
  if (auto sent = state.app.emit(kUpdateChangedEvent, update_status_json(status)); !sent) {
    log::warn(kUpdaterLog, "emit {}: {}", kUpdateChangedEvent, sent.error().message);
  }
  return status;
}

}  // namespace tobri::desktop
