// The check, the turns of `tobri-updates`, the install and the commands.
#include "desktop/updater/updater.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include "desktop/shell/shell.h"
#include "desktop/updater/state.h"
#include "framework/log.h"
#include "net/api_url.h"
#include "net/trust.h"
#include "net/whatwg_url.h"

#ifndef TOBRI_APP_VERSION
#error "the build names the app's version (TOBRI_APP_VERSION)"
#endif
#ifndef TOBRI_UPDATE_PUBLIC_KEY
#error "the build names the updater's public key (TOBRI_UPDATE_PUBLIC_KEY)"
#endif

namespace tobri::desktop {
namespace {

// Checks for updates and installs them, on a schedule and on command, with one shared UpdaterState
// as the meeting point. A check moves the status to Checking, asks the endpoint, and stores a
// found update as pending; an install copies that pending update and reports its progress through
// the status. Both block, so they run on pool threads. Each change is written under the mutex and
// pushed after it is released, because emit_update_changed locks the same non-recursive mutex.
constexpr const char* kUpdateEndpointPath = "/update/stable/{{target}}-{{arch}}/{{current_version}}";
constexpr std::chrono::milliseconds kFirstCheckWait{90'000};
constexpr std::chrono::milliseconds kUpdateCheckPeriod{21'600'000};
constexpr std::chrono::milliseconds kUpdateCheckTimeout{30'000};
// A progress push comes with each step of at least this share, and at 1.0.
constexpr double kUpdateProgressStep = 0.05;

// Empty text counts as blank too. The range from \t to \r covers tab, line feed, vertical tab,
// form feed and carriage return; any other byte, including those of non-ASCII text, makes the
// notes worth showing.
bool notes_are_blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The updater for one check: the facility's preset with the check's own
// endpoint, the time limit, the test program's key when it installed one,
// and the pre-exit hook.
fw::Result<fw::Updater> make_app_updater(const fw::AppHandle& app) {
  const std::string endpoint = net::api_base_url() + kUpdateEndpointPath;
  if (!net::parse_web_url(endpoint)) return fw::fail(fw::ErrorCode::Other, "the update endpoint `" + endpoint + "` is not a URL");
  auto builder = fw::UpdaterBuilder::preset(app);
  if (!builder) return unexpected(std::move(builder).error());
  if (auto set = builder->endpoints({endpoint}); !set) return unexpected(std::move(set).error());
  builder->timeout(kUpdateCheckTimeout);
  if (const net::TrustOverrides* trust = net::trust_overrides(); trust && !trust->update_public_key.empty()) {
    builder->key(trust->update_public_key);
  }
  // The hook holds its own copy of the handle, since it outlives this call.
  builder->on_before_exit([app] { quit_sequence().before_update_exit(app); });
  return builder->build();
}

// One check, blocking the calling thread (a pool thread) until it ends.
UpdateStatus check_for_update_now(const std::shared_ptr<UpdaterState>& state) {
  {
    // The test and the move to Checking share one lock, so two callers can't both start a check.
    // The later one gets the status as it stands, without waiting for the running check's result.
    std::lock_guard lock(state->mutex);
    const UpdateState s = state->status.state;
    if (s == UpdateState::Checking || s == UpdateState::Downloading || s == UpdateState::Installing) {
      return state->status;
    }
    state->status.state = UpdateState::Checking;
    state->status.message.reset();
  }
  emit_update_changed(*state);

  // A placeholder that both branches below overwrite.
  fw::Result<std::optional<fw::Update>> outcome = fw::fail(fw::ErrorCode::Other, "no check");
  if (auto updater = make_app_updater(state->app)) {
    outcome = updater->check();
  } else {
    outcome = unexpected(std::move(updater).error());
  }
  const int64_t now = std::max<int64_t>(0, state->app.time()->now_ms());
  {
    std::lock_guard lock(state->mutex);
    UpdateStatus& status = state->status;
    if (!outcome) {
      log::warn(kUpdaterLog, "update check failed: {}", outcome.error().message);
      // A failed check keeps an update found earlier, so it can still be installed while the
      // message reports the failure. checked_at is left alone and keeps the time of the last check
      // that got an answer.
      status.state = state->pending ? UpdateState::Available : UpdateState::Failed;
      status.message = kCheckFailedMessage;
    } else if (!outcome->has_value()) {
      status.state = UpdateState::Idle;
      status.version.reset();
      status.notes.reset();
      status.checked_at = now;
      state->pending.reset();
    } else {
      fw::Update& update = **outcome;
      log::info(kUpdaterLog, "update available: {}", update.version);
      status.state = UpdateState::Available;
      status.version = update.version;
      // Blank notes are stored as absent, so pages see null rather than an empty text.
      status.notes = update.notes && !notes_are_blank(*update.notes) ? update.notes : std::nullopt;
      status.checked_at = now;
      // Moved last, because version and notes are read from the same object above.
      state->pending = std::move(update);
    }
  }
  return emit_update_changed(*state);
}

// The install of the pending update, blocking the calling thread. When the
// new program takes over, the process starts anew and nothing is answered.
UpdateStatus install_update_now(const std::shared_ptr<UpdaterState>& state) {
  std::optional<fw::Update> update;
  {
    std::lock_guard lock(state->mutex);
    const UpdateState s = state->status.state;
    // Failed is accepted so that an install can be tried again after a failure, provided an update
    // is still pending.
    if (!state->pending || (s != UpdateState::Available && s != UpdateState::Failed)) return state->status;
    // A copy, not a move: pending has to survive a failed install for that retry.
    update = state->pending;
    state->status.state = UpdateState::Downloading;
    state->status.progress = 0.0;
    state->status.message.reset();
  }
  emit_update_changed(*state);

  uint64_t received = 0;
  double published = 0.0;
  // Both callbacks borrow locals of this function, so they must not be called after it returns.
  auto on_chunk = [&](std::size_t bytes, std::optional<uint64_t> total) {
    received += bytes;
    // Without a known, nonzero total there is no share to compute, and progress stays at 0.0; the
    // bytes are still counted.
    if (!total || *total == 0) return;
    const double p = std::min(static_cast<double>(received) / static_cast<double>(*total), 1.0);
    // The step is measured from the last pushed value, not the last chunk. With a total of 1000
    // and chunks of 30 bytes, 0.03 is skipped, 0.06 is pushed, 0.09 is skipped and 0.12 is pushed.
    // The final 1.0 goes out however small its step.
    if (p < 1.0 && p - published < kUpdateProgressStep) return;
    published = p;
    {
      std::lock_guard lock(state->mutex);
      state->status.progress = p;
    }
    emit_update_changed(*state);
  };
  auto on_finished = [&] {
    {
      std::lock_guard lock(state->mutex);
      state->status.state = UpdateState::Installing;
    }
    emit_update_changed(*state);
  };
  if (auto installed = update->download_and_install(on_chunk, on_finished); !installed) {
    log::error(kUpdaterLog, "update install failed: {}", installed.error().message);
    {
      std::lock_guard lock(state->mutex);
      state->status.state = UpdateState::Failed;
      // Clears the partial progress, so a failed install doesn't show a half-filled share.
      state->status.progress.reset();
      state->status.message = kInstallFailedMessage;
    }
  }
  return emit_update_changed(*state);
}

// The turns of `tobri-updates`: the first check 90 s after start, then one
// 6 hours after the end of each; none once the app is quitting.
void schedule_update_check(const std::shared_ptr<UpdaterState>& state, std::chrono::milliseconds wait) {
  state->app.runtime().post_after(
      wait,
      [state] {
        if (is_quitting()) return;
        check_for_update_now(state);
        // Posted only after the check returns, so the scheduled checks never overlap; a check made
        // by command doesn't move this schedule. Returning early above ends the chain, as nothing
        // else posts the next turn.
        schedule_update_check(state, kUpdateCheckPeriod);
      },
      fw::RunOn::Blocking);
}

// Runs blocking work on the pool and suspends the command until it ends, then answers the status
// the work returned rather than reading the shared one again.
template <class Work>
fw::Task<CommandResult> update_on_pool(const fw::AppHandle& app, Work work) {
  auto task = app.runtime().run_blocking(std::move(work));
  UpdateStatus status = co_await std::move(task);
  co_return update_status_json(status);
}

// Only copies the status under the lock, so it needs no pool thread.
fw::Task<CommandResult> update_status(CommandCall call) {
  auto updates = call.state<UpdaterState>("updates");
  co_return update_status_json(read_update_status(*updates));
}

fw::Task<CommandResult> update_check(CommandCall call) {
  auto updates = call.state<UpdaterState>("updates");
  // The lambda holds the shared pointer, which keeps the state alive while the pool works on it.
  auto work = [updates] { return check_for_update_now(updates); };
  auto task = update_on_pool(call.app(), std::move(work));
  co_return co_await std::move(task);
}

fw::Task<CommandResult> update_install(CommandCall call) {
  auto updates = call.state<UpdaterState>("updates");
  auto work = [updates] { return install_update_now(updates); };
  auto task = update_on_pool(call.app(), std::move(work));
  co_return co_await std::move(task);
}

const CommandSpec kUpdaterCommands[] = {
    async_command("update_status", update_status),
    async_command("update_check", update_check),
    async_command("update_install", update_install),
};

}  // namespace

// Uses the built-in API address, while make_app_updater replaces the endpoint for each check with
// one on net::api_base_url(); both append the same path.
fw::UpdaterConfig updater_config(const std::string& version) {
  fw::UpdaterConfig config;
  config.pubkey = TOBRI_UPDATE_PUBLIC_KEY;
  config.endpoints = {std::string(net::builtin_api_url()) + kUpdateEndpointPath};
  config.current_version = version;
  return config;
}

CommandRows register_updater(fw::AppHandle& app) {
  // 15. `start_updater`.
  auto state = std::make_shared<UpdaterState>(app, TOBRI_APP_VERSION);
  app.manage(state);
  // The posted turn shares ownership of the state with the app.
  schedule_update_check(state, kFirstCheckWait);
  return updater_commands();
}

CommandRows updater_commands() { return kUpdaterCommands; }

}  // namespace tobri::desktop
