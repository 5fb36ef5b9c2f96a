// The one way to run the yt-dlp tool, the stream lookup of one song and the
// mapping of yt-dlp's errors for single songs. Log target
// tobri_desktop_lib::music::ytdlp.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/expected.h"
#include "desktop/music/state.h"
#include "framework/time.h"

namespace tobri::desktop::music {

inline constexpr std::string_view kYtDlpLog = "tobri_desktop_lib::music::ytdlp";

// Leading flags of every run, before the caller's arguments.
inline constexpr std::string_view kFixedArgs[] = {"--ignore-config",  "--no-update", "--no-warnings",
                                                  "--no-cache-dir",   "--js-runtimes", "deno",
                                                  "--js-runtimes",    "node"};
// A run that goes on longer than this is killed.
inline constexpr std::chrono::milliseconds kRunLimit{40'000};
// The most of each output kept; the rest is read and dropped.
inline constexpr std::size_t kMaxStdout = 32 * 1024 * 1024;
inline constexpr std::size_t kMaxStderr = 1024 * 1024;

using ErrorMapper = std::string (*)(std::string_view error_output);
using RunResult = Expected<std::string, std::string>;

// Runs the executable with the fixed flags and `args` as its argument vector
// (no shell), standard input from /dev/null, no other descriptor inherited,
// in a process group of its own. Answers the whole standard output of a run
// that exited 0; otherwise a user text: the start failure, the time-out
// (measured on `time`), a failed wait, or `map` of the error output. The
// caller holds the state's exe_lock shared.
// Set once the process is ending (end_tool_runs, music.h): no run starts and
// a run under way is ended.
extern std::atomic<bool> g_runs_ended;

RunResult run_ytdlp(const fw::TimeSource& time, const std::filesystem::path& exe,
                    const std::vector<std::string>& args, ErrorMapper map);

// The playable audio stream address of one song: the first https line of
// the lookup's output. Takes exe_lock shared itself.
RunResult resolve_stream_url(MusicState& music, std::string_view video_id);

std::string song_error_message(std::string_view error_output);

// The YT Music watch address of a song.
std::string watch_address(std::string_view video_id);

}  // namespace tobri::desktop::music
