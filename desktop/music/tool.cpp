/*
 * Decides when yt-dlp is looked up, installed, replaced or deleted, and keeps the shared release
 * record in step with that. The functions that change the tool hold op_lock from start to end, so
 * they run one after another. release_mutex guards the record and is held just for short reads and
 * writes, not across a fetch or an install. The background check goes through the same check and
 * update functions as a direct call, so both share one cache time.
 */
#include "desktop/music/tool.h"

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "desktop/music/release.h"
#include "framework/guarded.h"
#include "framework/log.h"

namespace tobri::desktop::music {
namespace fs = std::filesystem;
namespace {

void set_busy(MusicState& music, YtDlpBusy busy) {
  {
    // The inner block lets go of release_mutex before the status goes out, so the emit doesn't run
    // under it.
    std::lock_guard lock(music.release_mutex);
    music.release.busy = busy;
  }
  emit_music_status(music);
}

// Callers come here only after a fetch that worked; a failed one leaves the earlier tag and time
// as they were.
void record_release(MusicState& music, const std::string& tag) {
  std::lock_guard lock(music.release_mutex);
  music.release.latest = tag;
  music.release.checked_at_ms = music.now_ms();
}

void auto_update_ytdlp(const std::shared_ptr<MusicState>& music) {
  auto checked = check_ytdlp_update(*music, false);
  if (!checked) {
    log::info(kMusicLog, "yt-dlp update check skipped: {}", checked.error());
  } else if (checked->update_available) {
    // update_ytdlp fetches the release again and compares versions under op_lock, so a tool
    // changed or removed since the check is noticed.
    if (auto updated = update_ytdlp(*music); !updated) log::warn(kMusicLog, "yt-dlp auto-update: {}", updated.error());
  }
  std::lock_guard lock(music->release_mutex);
  music->release.auto_check_running = false;
}

}  // namespace

StatusResult check_ytdlp_update(MusicState& music, bool force) {
  bool cached = false;
  {
    std::lock_guard lock(music.release_mutex);
    // A check made at 1,000,000 ms is reused up to 1,599,999 (age 599,999) and fetched anew at
    // 1,600,000. With no check recorded yet it fetches.
    cached = !force && music.release.checked_at_ms && music.now_ms() - *music.release.checked_at_ms <= kReleaseCacheMs;
  }
  if (!cached) {
    auto release = fetch_ytdlp_release(music);
    if (!release) return unexpected(std::move(release).error());
    record_release(music, release->tag);
  }
  YtDlpStatus status = ytdlp_status(music);
  emit_music_status(music);
  return status;
}

StatusResult update_ytdlp(MusicState& music) {
  std::lock_guard op(music.op_lock);
  const auto installed = installed_ytdlp_version(music);
  if (!installed) return unexpected(std::string(kNotInstalled));
  auto release = fetch_ytdlp_release(music);
  if (!release) return unexpected(std::move(release).error());
  record_release(music, release->tag);
  // An installed version of "unknown" can't be compared, so the release is installed over it.
  if (*installed != "unknown" && !is_newer_version(release->tag, *installed)) {
    emit_music_status(music);
    return ytdlp_status(music);
  }
  set_busy(music, YtDlpBusy::Updating);
  auto installed_now = install_ytdlp(music);
  // Cleared before the result is looked at, so a failed install doesn't leave the status at
  // Updating.
  set_busy(music, YtDlpBusy::None);
  if (!installed_now) return unexpected(std::move(installed_now).error());
  return ytdlp_status(music);
}

StatusResult install_command(MusicState& music) {
  std::lock_guard op(music.op_lock);
  if (installed_ytdlp_version(music)) return ytdlp_status(music);
  set_busy(music, YtDlpBusy::Installing);
  auto installed = install_ytdlp(music);
  set_busy(music, YtDlpBusy::None);
  if (!installed) return unexpected(std::move(installed).error());
  return ytdlp_status(music);
}

StatusResult remove_command(MusicState& music) {
  std::lock_guard op(music.op_lock);
  {
    // Stream lookups hold exe_lock shared for their whole run, so this waits for them and the tool
    // isn't deleted under a running one.
    std::unique_lock exe(music.exe_lock);
    std::error_code ec;
    (void)fs::symlink_status(music.tools_dir, ec);
    // A missing directory sets ec too, so removing a tool that is already gone counts as success.
    if (!ec) {
      fs::remove_all(music.tools_dir, ec);
      if (ec) {
        log::error(kMusicLog, "removing yt-dlp: {}", ec.message());
        return unexpected(std::string("Couldn't delete yt-dlp. Close anything using it and try again."));
      }
    }
  }
  {
    std::lock_guard lock(music.streams_mutex);
    music.streams.clear();
  }
  emit_music_status(music);
  return ytdlp_status(music);
}

void start_auto_update(const std::shared_ptr<MusicState>& music) {
  {
    std::lock_guard lock(music->release_mutex);
    const ReleaseCheck& r = music->release;
    const bool due = !r.checked_at_ms || music->now_ms() - *r.checked_at_ms > kReleaseCacheMs;
    if (r.auto_check_running || r.busy != YtDlpBusy::None || !due) return;
    // Set under the same lock as the test above, so two calls at once can't both start a thread.
    music->release.auto_check_running = true;
  }
  try {
    std::thread([music] {
      // A normal end has already cleared the flag; the lines below clear it after an exception.
      if (fw::run_guarded(kMusicLog, "the yt-dlp auto-update", [&] { auto_update_ytdlp(music); })) return;
      std::lock_guard lock(music->release_mutex);
      music->release.auto_check_running = false;
    }).detach();
  } catch (...) {
    // If the thread can't be started nothing else would clear the flag, and no later call would
    // start a check.
    std::lock_guard lock(music->release_mutex);
    music->release.auto_check_running = false;
    throw;  // the calling command fails as a panicked task
  }
}

}  // namespace tobri::desktop::music
