// Music: the in-panel player's back end. Liked and recently played songs,
// search, suggestions and up-next lists from the YT Music web API, stream
// URLs and pasted links through the yt-dlp tool (fetched, checked, updated
// and removed by the app), the for-you list, synced lyrics and the
// lyrics-in-the-pill setting. This header is what the set-up may use of it.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// Where the music service's pictures come from, as origins: the two image
// hosts of song art, then the video site's thumbnail host. The pages' policy
// lets pictures load from exactly these.
inline constexpr std::string_view kMusicImageOrigins[] = {
    "https://lh3.googleusercontent.com", "https://yt3.googleusercontent.com", "https://i.ytimg.com"};

// The music part of the set-up: makes the three HTTP clients and publishes
// the music state with the tools folder (not created here); starts no
// thread. Answers the music command rows.
CommandRows register_music(fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                           const std::filesystem::path& tools_dir);
// The command rows alone, as the table joins them.
CommandRows music_commands();

// The process is ending: a yt-dlp run under way is ended (its process group
// killed) and answers as failed, and a later one fails before it starts.
void end_tool_runs();

}  // namespace tobri::desktop
