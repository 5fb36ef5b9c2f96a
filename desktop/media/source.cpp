// Naming the source of a session by fixed tables and by the texts of the
// browser's windows.
#include "desktop/media/source.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <utility>

#include "core/base/text.h"

namespace tobri::desktop::media {
namespace {

using Row = std::pair<std::string_view, std::string_view>;

// Matches app ids and window texts against constant tables and returns owned strings. An id gives
// either a display name or, through browser_of, a browser row whose programs tell the caller which
// windows to read. The texts of those windows then go to pick_site, which chooses a text and lets
// site_from_title read the site from it. Tables are searched from the top and the first key
// contained in the id wins, so the order of rows matters.
constexpr std::array<Row, 15> kKnownApps = {{
    {"spotify", "Spotify"},
    {"chrome", "Chrome"},
    {"msedge", "Edge"},
    {"firefox", "Firefox"},
    {"brave", "Brave"},
    {"opera", "Opera"},
    {"vlc", "VLC"},
    {"zunemusic", "Media Player"},
    {"zunevideo", "Movies & TV"},
    {"applemusic", "Apple Music"},
    {"itunes", "iTunes"},
    {"tidal", "TIDAL"},
    {"deezer", "Deezer"},
    {"foobar2000", "foobar2000"},
    {"musicbee", "MusicBee"},
}};

// Each browser's program file on Windows, then the names its main program
// runs under on Linux (the file /proc/<pid>/exe names). The first six rows
// are keyed as on Windows; the rows after them catch the Linux ids (package,
// desktop entry, Flatpak) that hold none of those keys.
struct Browser {
  // Must be lower case, since it is searched for in the lower-cased id.
  std::string_view key;
  std::string_view image;
  std::array<std::string_view, 3> linux_programs;  // empty names unused
};
// "com.microsoft.Edge" becomes "com.microsoft.edge", which holds neither "msedge" nor
// "microsoft-edge" and so reaches the last row. "chromium" does not contain "chrome" and passes
// the first row.
constexpr std::array<Browser, 9> kBrowsers = {{
    {"chrome", "chrome.exe", {"chrome", "google-chrome", ""}},
    {"msedge", "msedge.exe", {"msedge", "microsoft-edge", ""}},
    {"firefox", "firefox.exe", {"firefox", "firefox-esr", "firefox-bin"}},
    {"brave", "brave.exe", {"brave", "brave-browser", ""}},
    {"opera", "opera.exe", {"opera", "", ""}},
    {"vivaldi", "vivaldi.exe", {"vivaldi-bin", "vivaldi", ""}},
    // chromium, chromium-browser, org.chromium.Chromium
    {"chromium", "chrome.exe", {"chromium", "chromium-browser", ""}},
    // microsoft-edge, microsoft-edge-beta, com.microsoft.Edge
    {"microsoft-edge", "msedge.exe", {"msedge", "microsoft-edge", ""}},
    {"microsoft.edge", "msedge.exe", {"msedge", "microsoft-edge", ""}},
}};

// Compared with whole segments, so "YouTube" does not catch "YouTube Music" in spite of its place
// before it.
constexpr std::array<std::string_view, 4> kSites = {"Twitch", "Netflix", "YouTube", "YouTube Music"};
// The spaces belong to the separators, so a hyphen inside a word does not split it.
constexpr std::array<std::string_view, 4> kSeparators = {" - ", " \u2013 ", " \u2014 ", " | "};

// Changes ASCII letters alone, so the length stays the same and the bytes of other UTF-8
// characters are untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The root locale keeps the result independent of the user's language; Turkish rules, for
// instance, lower "I" to a dotless letter.
std::string unicode_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(std::string(text));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The part after the last backslash or slash; all of it when there is none.
std::string_view last_path_part(std::string_view text) {
  const auto cut = text.find_last_of("\\/");
  return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

// The pieces are views into the caller's text, which must outlive them. Empty pieces are kept: "a
// - " split at " - " gives "a" and "".
std::vector<std::string_view> split_all(const std::vector<std::string_view>& segments, std::string_view separator) {
  std::vector<std::string_view> out;
  for (std::string_view segment : segments) {
    size_t from = 0;
    for (size_t at = segment.find(separator); at != std::string_view::npos; at = segment.find(separator, from)) {
      out.push_back(segment.substr(from, at - from));
      from = at + separator.size();
    }
    out.push_back(segment.substr(from));
  }
  return out;
}

}  // namespace

std::optional<std::string> name_media_source(std::string_view app_id) {
  if (app_id.empty()) return std::nullopt;
  const std::string lower = ascii_lower(app_id);
  for (const auto& [key, name] : kKnownApps) {
    if (lower.find(key) != std::string::npos) return std::string(name);
  }
  // "org.example.Tunes_abc!App" is cut to "org.example.Tunes" and then to "Tunes";
  // "C:\Apps\Player.exe" gives "Player".
  std::string_view part = last_path_part(app_id);
  part = part.substr(0, std::min(part.find_first_of("_!"), part.size()));
  // Has to come before the cut at the last dot, which would otherwise leave "exe" as the name.
  if (part.size() >= 4 && part.substr(part.size() - 4) == ".exe") part.remove_suffix(4);
  const auto dot = part.rfind('.');
  if (dot != std::string_view::npos) part = part.substr(dot + 1);
  // Reached, for example, by an id that ends in a dot or begins with '_'.
  if (part.empty()) return std::nullopt;
  return std::string(part);
}

namespace {

// The pointer leads into the constant table, so it stays valid; null means no browser.
const Browser* browser_of(std::string_view app_id) {
  const std::string lower = ascii_lower(app_id);
  // Tested before the table because such an id may hold a browser's key as well.
  if (lower.find("_crx_") != std::string::npos) return nullptr;
  for (const Browser& browser : kBrowsers) {
    if (lower.find(browser.key) != std::string::npos) return &browser;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> browser_image_name(std::string_view app_id) {
  const Browser* browser = browser_of(app_id);
  if (browser == nullptr) return std::nullopt;
  return std::string(browser->image);
}

std::vector<std::string> browser_programs(std::string_view app_id) {
  const Browser* browser = browser_of(app_id);
  if (browser == nullptr) return {};
  std::vector<std::string> programs{std::string(browser->image)};
  for (std::string_view program : browser->linux_programs) {
    if (!program.empty()) programs.emplace_back(program);
  }
  return programs;
}

std::optional<std::string> site_from_title(std::string_view text) {
  std::vector<std::string_view> segments{text};
  // Each separator splits the pieces left by the one before, so a title may mix them: "Song -
  // YouTube | Firefox" becomes "Song", "YouTube" and "Firefox".
  for (std::string_view separator : kSeparators) segments = split_all(segments, separator);
  // From the end, so that a song named like a site loses to the site after it: "Netflix - YouTube"
  // gives "YouTube".
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    const std::string_view segment = core::trim_white_space(*it);
    for (std::string_view site : kSites) {
      // Returns the table's spelling, whatever the case in the title.
      if (ascii_equal_ignoring_case(segment, site)) return std::string(site);
    }
  }
  return std::nullopt;
}

std::optional<std::string> pick_site(const std::vector<std::string>& texts, std::string_view title) {
  const std::string lower_title = unicode_lower(core::trim_white_space(title));
  std::vector<std::string> lower;
  lower.reserve(texts.size());
  for (const auto& text : texts) lower.push_back(unicode_lower(text));
  // An empty title is contained in every text, so without this test the first text naming a site
  // would be taken.
  if (!lower_title.empty()) {
    for (size_t i = 0; i < texts.size(); ++i) {
      if (lower[i].find(lower_title) == std::string::npos) continue;
      // A text with the title but no site does not end the search; a later one may name it.
      if (auto site = site_from_title(texts[i])) return site;
    }
  }
  const std::string* playing = nullptr;
  size_t count = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (lower[i].find("audio playing") != std::string::npos || lower[i].find("playing audio") != std::string::npos) {
      playing = &texts[i];
      ++count;
    }
  }
  // With two or more such texts it is unclear which one belongs to the session, so no site is
  // given.
  if (count != 1) return std::nullopt;
  return site_from_title(*playing);
}

}  // namespace tobri::desktop::media
