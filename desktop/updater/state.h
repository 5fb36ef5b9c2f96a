// The updater's shared state: the status the pages see and the pending
// update, under one lock that is held only to test, copy or write them.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/updater/updater.h"

namespace tobri::desktop {

inline constexpr const char* kUpdaterLog = "tobri_desktop_lib::updater";
inline constexpr const char* kUpdateChangedEvent = "update://changed";
inline constexpr const char* kCheckFailedMessage = "Couldn't check for updates. Check your internet connection.";
inline constexpr const char* kInstallFailedMessage = "The update didn't install. Try again in a bit.";

enum class UpdateState { Idle, Checking, Available, Downloading, Installing, Failed };
const char* update_state_name(UpdateState state);

struct UpdateStatus {
  UpdateState state = UpdateState::Idle;
  std::string current;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<double> progress;
  std::optional<std::string> message;
  std::optional<int64_t> checked_at;
};

// The commands find it under `updates`.
class UpdaterState {
 public:
  UpdaterState(fw::AppHandle app, std::string current_version) : app(std::move(app)) {
    status.current = std::move(current_version);
  }

  const fw::AppHandle app;
  std::mutex mutex;  // guards status and pending together
  UpdateStatus status;
  std::optional<fw::Update> pending;
};

// A full copy taken under the lock.
UpdateStatus read_update_status(UpdaterState& state);
// The wire form: the seven keys in order, absent values (and a progress that
// is not a finite number) as null.
fw::Json update_status_json(const UpdateStatus& status);
void write_update_status(const UpdateStatus& status, std::string& out);
// Pushes the status as it is now to every page and listener; answers it. A
// failed push is logged; the status is answered all the same.
UpdateStatus emit_update_changed(UpdaterState& state);

}  // namespace tobri::desktop
