// Keeping the yt-dlp tool: the release check with its ten-minute cache, the
// update of an installed copy, the install and removal bodies of the tool
// commands, and the background check while the player is used.
#pragma once

#include <memory>
#include <string>

#include "core/base/expected.h"
#include "desktop/music/state.h"

namespace tobri::desktop::music {

// A release answer at most this old is reused (ms).
inline constexpr int64_t kReleaseCacheMs = 599'999;

using StatusResult = Expected<YtDlpStatus, std::string>;

StatusResult check_ytdlp_update(MusicState& music, bool force);
StatusResult update_ytdlp(MusicState& music);
StatusResult install_command(MusicState& music);
StatusResult remove_command(MusicState& music);
// Starts the background check on a thread of its own when one is due;
// returns at once.
void start_auto_update(const std::shared_ptr<MusicState>& music);

}  // namespace tobri::desktop::music
