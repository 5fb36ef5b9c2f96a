// Naming what plays: a short name for the app behind a session, the browser
// a session belongs to, and the streaming site a browser plays.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobri::desktop::media {

// The known apps by a key their id contains (ASCII case ignored), in table
// order; otherwise a name cut out of the id: its last path part, up to the
// first '_' or '!', without a lower-case ".exe", after the last '.'. None
// for an empty result.
std::optional<std::string> name_media_source(std::string_view app_id);

// The program file of the browser whose key the id contains ("chrome.exe",
// ...); none for another app and for a browser's installed web app ("_crx_").
std::optional<std::string> browser_image_name(std::string_view app_id);

// The program files whose windows may show that browser's sites: its
// program file on Windows first, then the names its program runs under on
// Linux. Empty where `browser_image_name` gives none.
std::vector<std::string> browser_programs(std::string_view app_id);

// The site one title names as a whole segment between separators (" - ",
// " – ", " — ", " | "), read from the last segment: "Twitch", "Netflix",
// "YouTube" or "YouTube Music"; none.
std::optional<std::string> site_from_title(std::string_view text);

// The site among window titles or tab names: the first text holding the
// item's title that names a site; else the one text that says it plays audio.
std::optional<std::string> pick_site(const std::vector<std::string>& texts, std::string_view title);

}  // namespace tobri::desktop::media
