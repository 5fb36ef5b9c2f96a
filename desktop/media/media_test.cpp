// The pure parts of media: the snapshot's wire form and equality, the naming
// of sources and sites, the art key, the size rule and the data URL.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/media/picture.h"
#include "desktop/media/snapshot.h"
#include "desktop/media/source.h"
#include "framework/media_session.h"

namespace tobri::desktop::media {
namespace {

using std::nullopt;
using std::optional;
using std::string;

TEST(MediaSnapshotTest, TheDefaultIsWrittenWithEveryMemberInOrder) {
  // The text is compared as a whole, so the order of the members counts as well as their values,
  // and absent ones must be written as null rather than left out.
  EXPECT_EQ(write_media_snapshot(default_snapshot()),
            R"({"available":true,"status":"none","title":"","artist":"","album":"","app":null,"appId":null,)"
            R"("site":null,"artKey":null,"positionMs":null,"durationMs":null,"positionAtMs":null,)"
            R"("canPlayPause":false,"canNext":false,"canPrevious":false})");
  EXPECT_NE(unavailable_snapshot(), default_snapshot());
  // rfind with position 0 can match only at the start, so this checks the prefix alone.
  EXPECT_EQ(write_media_snapshot(unavailable_snapshot()).rfind(R"({"available":false,"status":"none",)", 0), 0u);
}

TEST(MediaSnapshotTest, PresentMembersEscapesAndNegativeTimes) {
  MediaSnapshot s;
  s.status = MediaStatus::Paused;
  s.title = "A \"quoted\"\\ title\n\x01";
  s.app = "VLC";
  s.app_id = "vlc";
  s.art_key = "00000000000000ff";
  // Zero is a present value: it must be written as 0, not as null.
  s.position_ms = 0;
  s.duration_ms = 1000;
  s.position_at_ms = -5;
  s.can_next = true;
  EXPECT_EQ(write_media_snapshot(s),
            R"({"available":true,"status":"paused","title":"A \"quoted\"\\ title\n\u0001","artist":"","album":"",)"
            R"("app":"VLC","appId":"vlc","site":null,"artKey":"00000000000000ff","positionMs":0,"durationMs":1000,)"
            R"("positionAtMs":-5,"canPlayPause":false,"canNext":true,"canPrevious":false})");
  // Parsing the text back must give the very title that went in, whatever escapes were used.
  EXPECT_EQ(fw::Json::parse(write_media_snapshot(s))["title"], s.title);
  MediaSnapshot later = s;
  // Equality takes in the time of the position too, so two snapshots that differ by one
  // millisecond there are not equal.
  later.position_at_ms = -4;  // the same song reported a moment later
  EXPECT_NE(later, s);
}

TEST(MediaSourceTest, AppNames) {
  // Where no known name matches, the expected name is what is left after cutting.
  // "Publisher.Product_1.0.0_x64__abc!App" loses all from the first underscore, then all up to the
  // last dot, giving "Product". A path counts from its last separator, so "foo.bar.exe" gives
  // "bar". When nothing is left, as with "_hidden", there is no name.
  const std::vector<std::pair<string, optional<string>>> cases = {
      {"Spotify.exe", "Spotify"},
      {"SpotifyAB.SpotifyMusic_zpdnekdrzrea0!Spotify", "Spotify"},
      {"com.spotify.chrome-helper", "Spotify"},  // table order: spotify before chrome
      {"Chrome", "Chrome"},
      {"org.videolan.VLC", "VLC"},
      {"Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic", "Media Player"},
      {"Vivaldi.ABCDEF", "ABCDEF"},  // no name row: cut from the id
      {"Publisher.Product_1.0.0_x64__abc!App", "Product"},
      {"C:\\Program Files\\Foo\\foo.bar.exe", "bar"},
      {"C:\\Program Files\\Foo\\foo.bar.EXE", "EXE"},  // only a lower-case ending is dropped
      {"/usr/bin/mpv", "mpv"},
      {"org.gnome.Rhythmbox3", "Rhythmbox3"},
      {"C:\\Apps\\", nullopt},
      {"C:\\Apps\\_hidden", nullopt},
      {"/opt/!entry", nullopt},
      {"", nullopt},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(name_media_source(id), name) << id;
}

TEST(MediaSourceTest, BrowserPrograms) {
  // The answer is an .exe name even for ids such as "firefox-esr". "Chrome" is a browser, yet
  // "Chrome._crx_abc" must not count as one.
  const std::vector<std::pair<string, optional<string>>> cases = {
      {"Chrome", "chrome.exe"},      {"MSEdge", "msedge.exe"},
      {"firefox-esr", "firefox.exe"}, {"vivaldi-stable", "vivaldi.exe"},
      {"Chrome._crx_abc", nullopt},  {"vlc", nullopt},
  };
  for (const auto& [id, program] : cases) EXPECT_EQ(browser_image_name(id), program) << id;
}

TEST(MediaSourceTest, BrowserProgramsOnLinux) {
  using Names = std::vector<string>;
  // Each list starts with the .exe name that browser_image_name gives, followed by the Linux
  // program names. google-chrome and chromium share "chrome.exe" but differ after it. An id that
  // is no browser gives an empty list, and the order within a list is compared too.
  const std::vector<std::pair<string, Names>> cases = {
      {"firefox-esr", {"firefox.exe", "firefox", "firefox-esr", "firefox-bin"}},
      {"google-chrome", {"chrome.exe", "chrome", "google-chrome"}},
      {"vivaldi-stable", {"vivaldi.exe", "vivaldi-bin", "vivaldi"}},
      {"chromium", {"chrome.exe", "chromium", "chromium-browser"}},
      {"com.microsoft.Edge", {"msedge.exe", "msedge", "microsoft-edge"}},
      {"Chrome._crx_abc", {}},
      {"vlc", {}},
  };
  for (const auto& [id, names] : cases) EXPECT_EQ(browser_programs(id), names) << id;
}

// The ids the browsers have on Linux: their packages' and desktop entries'
// names (which MPRIS players report) and their Flatpak ids.
TEST(MediaSourceTest, LinuxBrowserIds) {
  // The last rows guard against matching too much: "microsoft-teams" shares only its first word
  // with Edge's ids, and the "_crx_" id is refused although it contains Chromium's.
  const std::vector<std::pair<string, optional<string>>> cases = {
      {"firefox", "firefox.exe"},
      {"firefox-esr", "firefox.exe"},
      {"org.mozilla.firefox", "firefox.exe"},
      {"chromium", "chrome.exe"},
      {"chromium-browser", "chrome.exe"},
      {"org.chromium.Chromium", "chrome.exe"},
      {"google-chrome", "chrome.exe"},
      {"com.google.Chrome", "chrome.exe"},
      {"microsoft-edge", "msedge.exe"},
      {"microsoft-edge-beta", "msedge.exe"},
      {"com.microsoft.Edge", "msedge.exe"},
      {"brave-browser", "brave.exe"},
      {"com.brave.Browser", "brave.exe"},
      {"opera", "opera.exe"},
      {"com.opera.Opera", "opera.exe"},
      {"vivaldi-stable", "vivaldi.exe"},
      {"com.vivaldi.Vivaldi", "vivaldi.exe"},
      {"org.chromium.Chromium._crx_abc", nullopt},
      {"org.gnome.Epiphany", nullopt},
      {"org.videolan.VLC", nullopt},
      {"microsoft-teams", nullopt},
  };
  for (const auto& [id, program] : cases) EXPECT_EQ(browser_image_name(id), program) << id;
}

TEST(MediaSourceTest, SitesInTitles) {
  // A title is split at hyphens, en and em dashes and bars, and a site must fill a whole segment
  // once spaces are trimmed. Case is ignored and the answer has the site's own spelling, so
  // "youtube" gives "YouTube". "YouTube Music" must not be cut down to "YouTube".
  const std::vector<std::pair<string, optional<string>>> cases = {
      {"Song - YouTube Music - Google Chrome", "YouTube Music"},
      {"Song \u2013 youtube", "YouTube"},
      {"Show | Netflix", "Netflix"},
      {"Stream \u2014  Twitch  \u2014 Firefox", "Twitch"},
      {"Watching YouTube now - Chrome", nullopt},  // only part of a segment
      {"Twitch", "Twitch"},
      {"", nullopt},
  };
  for (const auto& [title, site] : cases) EXPECT_EQ(site_from_title(title), site) << title;
}

TEST(MediaSourceTest, PickingTheSiteAmongWindows) {
  // The first window names a site as well, but not the song, so taking the first site found would
  // wrongly give "Twitch".
  const std::vector<string> windows = {"Other page - Twitch - Google Chrome", "Song - YouTube Music - Google Chrome"};
  EXPECT_EQ(pick_site(windows, " song "), "YouTube Music");  // trimmed, case ignored
  // Ignoring case must work beyond ASCII: "Ü" in the window has to match "ü" in the title.
  EXPECT_EQ(pick_site({"Ünïcode SONG - Netflix"}, "ünïcode song"), "Netflix");
  // An empty title gives nothing to look for, so the window marked "Playing Audio" decides, and
  // Netflix in the unmarked one is passed over.
  EXPECT_EQ(pick_site({"Tab - Twitch - Playing Audio", "Tab - Netflix"}, ""), "Twitch");
  // The marker is matched with its exact case: "Playing audio" does not count, so the Twitch
  // window is not chosen.
  EXPECT_EQ(pick_site({"Tab - Twitch - Playing audio", "Other - audio playing"}, ""), nullopt);
  // With a title given, a window that does not contain it is no match, and there is no fallback to
  // another window.
  EXPECT_EQ(pick_site({"Something else - Chrome"}, "Song"), nullopt);
}

TEST(MediaPictureTest, ArtKeysAreSipHash13WithAZeroKey) {
  // Reference values from CPython's siphash13 with PYTHONHASHSEED=0 (a
  // zero key): hash(b"a\xffb\xffc\xffd\xff") and the others, as unsigned.
  EXPECT_EQ(art_key("a", "b", "c", "d"), "c79d89037f3a1119");
  EXPECT_EQ(art_key("", "", "", ""), "52c40c8874cad6e2");
  EXPECT_EQ(art_key("spotify", "Song", "Artist", "Album"), "d371de0bf775ca26");
  // The byte 0xff after each field keeps the borders apart. Joined without it, both sides would
  // hash the same text "ab" and two different items would share one art key.
  EXPECT_NE(art_key("ab", "", "", ""), art_key("a", "b", "", ""));
}

TEST(MediaPictureTest, DataUrlsAndDesktopIds) {
  EXPECT_EQ(data_url({"image/png", {}}), "data:image/png;base64,");
  // Four bytes make one full group, "YWJj", and a single byte left over, which is padded to
  // "ZA==".
  EXPECT_EQ(data_url({"image/jpeg", {'a', 'b', 'c', 'd'}}), "data:image/jpeg;base64,YWJjZA==");
  for (const char* ok : {"vlc", "org.videolan.VLC", "firefox-esr", "a_b"}) EXPECT_TRUE(is_desktop_file_id(ok)) << ok;
  // A leading dot, slashes, spaces, a trailing newline and letters outside ASCII are all refused.
  // media_get_app_icon relies on this check before it passes an id to the worker.
  for (const char* bad : {"", ".hidden", "../etc/passwd", "/usr/share/applications/vlc.desktop", "a b", "vlc\n",
                          "Ünï"}) {
    EXPECT_FALSE(is_desktop_file_id(bad)) << bad;
  }
  // Each character is allowed here, so only the length can be the reason for refusing it.
  EXPECT_FALSE(is_desktop_file_id(string(256, 'a')));
}

TEST(MediaPictureTest, FitToBox) {
  // The picture's size, the side of the square box, and the size expected back.
  struct Case {
    uint32_t w, h, box, out_w, out_h;
  };
  // The longer side becomes the box and the other follows, rounded to the nearest: 200 * 256 / 300
  // is 170.67, so 171, while 100 * 256 / 300 is 85.33, so 85. 3000x1 would round to 0 and is held
  // at 1. Smaller pictures are not enlarged, and a size with a zero side comes back unchanged,
  // even with 900 above the box.
  const std::vector<Case> cases = {
      {300, 200, 256, 256, 171}, {1920, 1080, 256, 256, 144}, {100, 300, 256, 85, 256}, {3000, 1, 256, 256, 1},
      {256, 256, 256, 256, 256}, {64, 64, 256, 64, 64},       {256, 256, 64, 64, 64},   {96, 32, 64, 64, 21},
      {48, 48, 64, 48, 48},      {640, 640, 256, 256, 256},   {0, 900, 256, 0, 900},
  };
  for (const auto& c : cases) {
    const fw::Size size = fw::fit_to_box(c.w, c.h, c.box);
    EXPECT_EQ(size.width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(size.height, c.out_h) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace tobri::desktop::media
