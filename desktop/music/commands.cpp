// The music commands. Library and setting commands run on the Core and
// report failures as core errors; the player's commands run on the music
// state and report a failure text as kind invalidState.
#include <array>
#include <memory>
#include <string>
#include <utility>

#include "core/core_state.h"
#include "core/music/music_service.h"
#include "core/settings/keys.h"
#include "desktop/music/music.h"
#include "desktop/music/lyrics.h"
#include "desktop/music/play.h"
#include "desktop/music/search.h"
#include "desktop/music/state.h"
#include "desktop/music/tool.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

using music::MusicState;
using core::music::MusicTrack;

// Connects named page calls to the music library, the settings and the player back end. Every
// handler but music_status is a coroutine: it looks up its state and copies its arguments into
// locals, then suspends while a closure does the work through core_blocking or music_blocking, and
// the result goes back as JSON. The closures borrow those locals by reference, so a handler has to
// await the work before its frame ends. Player handlers find one shared MusicState, which
// register_music puts in place before it returns the command table.
constexpr std::string_view kCommandsLog = "tobri_desktop_lib::commands::music";
constexpr std::string_view kMusicTaskPanicked = "music task panicked";
constexpr std::string_view kLyricsEvent = "music://tobri-lyrics";

// The music state's blocking runner (see core_blocking).
template <class F>
fw::Task<CommandResult> music_blocking(fw::AppHandle app, F&& work) {
  detail::check_closure<F>();
  // The closure is moved into a value because this plain function returns before its task has been
  // awaited; a forwarded reference would tie the task to the caller's temporary. A named closure
  // passed in is moved from as well, so the caller can't use it again.
  return run_blocking(std::move(app), std::string(kMusicTaskPanicked), std::decay_t<F>(std::move(work)));
}

// A failure text of the music back end, as the page gets it.
CommandResult failed(std::string text) {
  // Every back-end text gets the same kind, so the page can tell two such failures apart only by
  // their wording.
  return unexpected(CommandError{CommandErrorKind::InvalidState, std::move(text)});
}

// Shared ending of install, update, update check and remove: a failure gives up its text to
// failed, a success becomes the same JSON shape that music_status answers with.
CommandResult status_result(music::StatusResult status) {
  if (!status) return failed(std::move(status).error());
  return Json(music::status_json(*status));
}

// One reader for set_favorite, play and lyrics, so all three accept the same track shape.
MusicTrack read_track(const CommandCall& call) { return call.record("track", core::music::music_track_reader()); }

// --- library ------------------------------------------------------------------------------

fw::Task<CommandResult> music_set_favorite(CommandCall call) {
  auto core = call.state<core::Core>("core");
  MusicTrack track = read_track(call);
  const bool liked = call.boolean("liked");
  // The track is moved out of the coroutine's local, so this closure is good for one run only; a
  // second run would store a moved-from track.
  co_return co_await core_blocking(call.app(), [&] { return core->music.set_favorite(std::move(track), liked); });
}

fw::Task<CommandResult> music_favorites(CommandCall call) {
  auto core = call.state<core::Core>("core");
  // The closure passes the JSON converter along with the result, so the conversion is also part of
  // the blocking work and not done after the coroutine resumes.
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->music.favorites(), core::music::liked_songs_json);
  });
}

fw::Task<CommandResult> music_recents(CommandCall call) {
  auto core = call.state<core::Core>("core");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->music.recents(), core::music::recent_songs_json);
  });
}

fw::Task<CommandResult> music_forget(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const std::string id = call.text("id");
  co_return co_await core_blocking(call.app(), [&] { return core->music.forget(id); });
}

// --- lyrics in the pill ---------------------------------------------------------------------

fw::Task<CommandResult> music_set_tobri_lyrics(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const bool on = call.boolean("on");
  // The flag is stored before anything is announced, so listeners never hear of a value that
  // failed to be saved.
  CommandResult stored = co_await core_blocking(call.app(), [&] {
    return core->settings.put_flag(core::settings::keys::kMusicTobriLyrics, on);
  });
  // A failed store is returned as it came and skips the event.
  if (!stored) co_return stored;
  // The payload is the bare boolean, not an object. By now the setting is saved, so a failed emit
  // is only logged and the command still succeeds; reporting an error would suggest that the
  // change was lost.
  if (auto sent = call.app().emit(std::string(kLyricsEvent), Json(on)); !sent) {
    log::warn(kCommandsLog, "emit {}: {}", kLyricsEvent, sent.error().message);
  }
  co_return Json(nullptr);
}

fw::Task<CommandResult> music_get_tobri_lyrics(CommandCall call) {
  auto core = call.state<core::Core>("core");
  co_return co_await core_blocking(call.app(), [&] { return core->settings.flag(core::settings::keys::kMusicTobriLyrics); });
}

// --- the tool's status ------------------------------------------------------------------------

CommandResult music_status(CommandCall& call) {
  // Runs directly in the call, without a blocking task or suspension, which is why it can take the
  // call by reference where the coroutines keep their own copy. Slow work added to ytdlp_status
  // would hold up the caller.
  auto music = call.state<MusicState>("music");
  return Json(music::status_json(music::ytdlp_status(*music)));
}

fw::Task<CommandResult> music_install(CommandCall call) {
  auto music = call.state<MusicState>("music");
  co_return co_await music_blocking(call.app(), [&] { return status_result(music::install_command(*music)); });
}

fw::Task<CommandResult> music_update(CommandCall call) {
  auto music = call.state<MusicState>("music");
  co_return co_await music_blocking(call.app(), [&] { return status_result(music::update_ytdlp(*music)); });
}

fw::Task<CommandResult> music_check_update(CommandCall call) {
  auto music = call.state<MusicState>("music");
  co_return co_await music_blocking(call.app(), [&] { return status_result(music::check_ytdlp_update(*music, true)); });
}

fw::Task<CommandResult> music_remove(CommandCall call) {
  auto music = call.state<MusicState>("music");
  co_return co_await music_blocking(call.app(), [&] { return status_result(music::remove_command(*music)); });
}

// --- search ------------------------------------------------------------------------------------

fw::Task<CommandResult> music_search(CommandCall call) {
  auto music = call.state<MusicState>("music");
  const std::string query = call.text("query");
  // The return type has to be spelled out: one branch returns a CommandResult and the other a
  // Json, and a lambda can't deduce its type from returns that differ.
  co_return co_await music_blocking(call.app(), [&]() -> CommandResult {
    // The body takes the state handle itself, unlike suggest and radio, which pass the
    // dereferenced state.
    auto result = music::music_search_body(music, query);
    if (!result) return failed(std::move(result).error());
    return Json(music::search_result_json(*result));
  });
}

fw::Task<CommandResult> music_suggest(CommandCall call) {
  auto music = call.state<MusicState>("music");
  const std::string query = call.text("query");
  co_return co_await music_blocking(call.app(), [&]() -> CommandResult {
    auto result = music::music_suggest_body(*music, query);
    if (!result) return failed(std::move(result).error());
    return Json(music::suggestions_json(*result));
  });
}

fw::Task<CommandResult> music_radio(CommandCall call) {
  auto music = call.state<MusicState>("music");
  const std::string video_id = call.text("videoId");
  co_return co_await music_blocking(call.app(), [&]() -> CommandResult {
    auto result = music::music_radio_body(*music, video_id);
    if (!result) return failed(std::move(result).error());
    return Json(core::music::track_list(*result));
  });
}

// --- playing ------------------------------------------------------------------------------------

fw::Task<CommandResult> music_play(CommandCall call) {
  auto music = call.state<MusicState>("music");
  MusicTrack track = read_track(call);
  // A call that gives no value for fresh counts as false, so the page must ask for a fresh run
  // explicitly.
  const bool fresh = call.optional_boolean("fresh").value_or(false);
  co_return co_await music_blocking(call.app(), [&]() -> CommandResult {
    auto answer = music::music_play_body(music, track, fresh);
    if (!answer) return failed(std::move(answer).error());
    return Json(music::play_json(*answer));
  });
}

fw::Task<CommandResult> music_for_you(CommandCall call) {
  auto music = call.state<MusicState>("music");
  const bool fresh = call.optional_boolean("fresh").value_or(false);
  co_return co_await music_blocking(call.app(), [&]() -> CommandResult {
    auto tracks = music::build_for_you(*music, fresh);
    if (!tracks) return failed(std::move(tracks).error());
    return Json(core::music::track_list(*tracks));
  });
}

fw::Task<CommandResult> music_lyrics(CommandCall call) {
  auto music = call.state<MusicState>("music");
  MusicTrack track = read_track(call);
  co_return co_await music_blocking(call.app(), [&]() -> CommandResult {
    auto lyrics = music::lookup_lyrics(*music, track);
    if (!lyrics) return failed(std::move(lyrics).error());
    return Json(music::lyrics_json(*lyrics));
  });
}

// The element type is deduced, so async_command and sync_command must yield the same type or the
// array won't compile. A handler is reachable under the name given here, and a new one needs its
// own row. The array has static storage, so rows that refer to it stay valid for the whole run.
constexpr std::array kCommands{
    async_command("music_set_favorite", music_set_favorite),
    async_command("music_favorites", music_favorites),
    async_command("music_recents", music_recents),
    async_command("music_forget", music_forget),
    async_command("music_set_tobri_lyrics", music_set_tobri_lyrics),
    async_command("music_get_tobri_lyrics", music_get_tobri_lyrics),
    sync_command("music_status", music_status),
    async_command("music_install", music_install),
    async_command("music_update", music_update),
    async_command("music_check_update", music_check_update),
    async_command("music_remove", music_remove),
    async_command("music_search", music_search),
    async_command("music_suggest", music_suggest),
    async_command("music_radio", music_radio),
    async_command("music_play", music_play),
    async_command("music_for_you", music_for_you),
    async_command("music_lyrics", music_lyrics),
};

}  // namespace

// Gives the table alone and registers no state; player commands run from it still need a managed
// MusicState.
CommandRows music_commands() { return kCommands; }

// Manages only the MusicState, built from the given Core and tools directory with peers read from
// the environment at this moment. The library and setting commands look up the Core as managed
// state of its own, so passing it here does not replace managing it.
CommandRows register_music(fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                           const std::filesystem::path& tools_dir) {
  (void)app.manage(std::make_shared<MusicState>(app, core, tools_dir, music::Peers::from_environment()));
  return music_commands();
}

}  // namespace tobri::desktop
