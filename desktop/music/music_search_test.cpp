// The YT Music client and the search commands: the readers of the answers,
// links and yt-dlp listings, and the search, suggestion and radio bodies
// against a fake YT Music API on 127.0.0.1 and fake yt-dlp tools.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/core_state.h"
#include "desktop/music/search.h"
#include "desktop/music/testing.h"
#include "desktop/testing/core_app.h"

namespace tobri::desktop::music {
namespace {

namespace fs = std::filesystem;
using testing::FakePeer;
using testing::fake_tool;
using testing::write_tool;

// Pads to the 11 characters of a video id, so vid(7) is "v7" and nine underscores. The number
// stays readable, and different numbers give different ids.
std::string vid(int n) {
  std::string id = "v" + std::to_string(n);
  id.resize(11, '_');
  return id;
}

// The service splits its texts into runs. Each string given becomes a run of its own, so a test
// decides whether separators stand inside one run or in runs between the others.
J runs(std::vector<std::string> texts) {
  J list = J::array();
  for (auto& t : texts) list.push_back({{"text", t}});
  return {{"runs", list}};
}

// One search result row.
J row(const std::string& id, const std::string& title, const std::string& subtitle) {
  return {{"musicResponsiveListItemRenderer",
           {{"playlistItemData", {{"videoId", id}}},
            {"flexColumns",
             {{{"musicResponsiveListItemFlexColumnRenderer", {{"text", runs({title})}}}},
              {{"musicResponsiveListItemFlexColumnRenderer", {{"text", runs({subtitle})}}}}}},
            {"thumbnail",
             {{"musicThumbnailRenderer",
               {{"thumbnail", {{"thumbnails", {{{"url", "https://lh3.googleusercontent.com/a=w60-h60-l90-rj"}}}}}}}}}}}}};
}

// Each element of `shelves` is an array of rows and becomes one shelf. A section of another kind
// is added at the end, so every answer built here also checks that the reader passes over sections
// it doesn't know.
J search_answer(const std::vector<J>& shelves) {
  J sections = J::array();
  for (const J& rows : shelves) sections.push_back({{"musicShelfRenderer", {{"contents", rows}}}});
  sections.push_back({{"other", 1}});
  return {{"contents",
           {{"tabbedSearchResultsRenderer",
             {{"tabs", {{{"tabRenderer", {{"content", {{"sectionListRenderer", {{"contents", sections}}}}}}}}}}}}}}};
}

// With `wrapped`, the same renderer sits one level deeper under a primaryRenderer, the second form
// the queue reader has to accept. The byline has separate runs for the separators, and the two
// thumbnails show which one is picked.
J queue_item(const std::string& id, const std::string& title, bool wrapped = false) {
  J renderer = {{"videoId", id},
                {"title", runs({title})},
                {"shortBylineText", runs({"Artist", " \xe2\x80\xa2 ", "Album", " \xe2\x80\xa2 ", "2024"})},
                {"lengthText", runs({" 3:45 "})},
                {"thumbnail", {{"thumbnails", {{{"url", "https://x/1"}}, {{"url", "https://x/2"}}}}}}};
  if (wrapped) return {{"playlistPanelVideoWrapperRenderer", {{"primaryRenderer", {{"playlistPanelVideoRenderer", renderer}}}}}};
  return {{"playlistPanelVideoRenderer", renderer}};
}

J up_next_answer(const std::vector<J>& items) {
  return {{"contents",
           {{"singleColumnMusicWatchNextResultsRenderer",
             {{"tabbedRenderer",
               {{"watchNextTabbedResultsRenderer",
                 {{"tabs",
                   {{{"tabRenderer",
                      {{"content", {{"musicQueueRenderer", {{"content", {{"playlistPanelRenderer", {{"contents", items}}}}}}}}}}}}}}}}}}}}}}};
}

std::vector<std::string> ids(const Tracks& tracks) {
  std::vector<std::string> out;
  for (const auto& t : tracks) out.push_back(t.video_id);
  return out;
}

TEST(MusicReaders, DurationsArtAndPlaylistErrors) {
  // Two or three parts are needed, the first of at most two digits, so "45", "123:45" and
  // "1:2:3:4" give nothing. Parts aren't held below 60: "99:99" is 99 * 60 + 99 = 6039 seconds.
  // "1:02:03" is 3600 + 120 + 3 = 3723 seconds.
  for (auto [text, ms] : std::vector<std::pair<std::string, std::optional<int64_t>>>{
           {"3:45", 225'000}, {"1:02:03", 3'723'000}, {"4:5", 245'000}, {"99:99", 6'039'000}, {"45", std::nullopt},
           {"123:45", std::nullopt}, {"1:2:3:4", std::nullopt}, {"", std::nullopt}, {"3:4a", std::nullopt}}) {
    EXPECT_EQ(parse_duration_text(text), ms) << text;
  }
  // Only the size part at the end is replaced, from the last "=w" on, so an earlier "=w" in the
  // address survives. The new ending is written in full even if the old one was shorter. An
  // address without a size, or on another host, stays as it is.
  EXPECT_EQ(normalize_art_url("https://lh3.googleusercontent.com/abc=w60-h60-l90-rj"),
            "https://lh3.googleusercontent.com/abc=w544-h544-l90-rj");
  EXPECT_EQ(normalize_art_url("https://yt3.googleusercontent.com/a=wx=w60-h60"),
            "https://yt3.googleusercontent.com/a=wx=w544-h544-l90-rj");
  EXPECT_EQ(normalize_art_url("https://lh3.googleusercontent.com/abc"), "https://lh3.googleusercontent.com/abc");
  EXPECT_EQ(normalize_art_url("https://other.example/a=w60"), "https://other.example/a=w60");
  // The match ignores case, as the capitals in PRIVATE show. Private and missing lists share one
  // message, and any other failure gets the one that suggests trying again.
  EXPECT_EQ(playlist_error_text("ERROR: This playlist is PRIVATE"),
            "That playlist is private or doesn't exist. Only public and unlisted ones work.");
  EXPECT_EQ(playlist_error_text("ERROR: The playlist does not exist."),
            "That playlist is private or doesn't exist. Only public and unlisted ones work.");
  EXPECT_EQ(playlist_error_text("ERROR: timeout"), "Couldn't open that playlist. Try again in a moment.");
}

TEST(MusicReaders, Links) {
  const std::string id = "abc-EFG_i09";
  // `link` tells whether the text is taken as a link at all. When it is false the reader returns
  // nothing, and the two other members aren't looked at.
  struct Case {
    std::string text;
    std::optional<std::string> video;
    std::optional<std::string> list;
    bool link;
  };
  // The host may be in any case, but the scheme must be lower case, and a port or a user name
  // makes the text no link. A list id that is too short or too long is dropped while the video is
  // kept. A video id one character short, with no list beside it, leaves no link.
  const Case cases[] = {
      {"https://www.youtube.com/watch?v=" + id + "&list=PL123", id, "PL123", true},
      {"  http://music.youtube.com/watch?list=OLAK5&v=" + id + "  ", id, "OLAK5", true},
      {"HTTPS://www.youtube.com/watch?v=" + id, {}, {}, false},
      {"www.youtube.com/watch?v=" + id, {}, {}, false},
      {"https://youtu.be/" + id + "?si=xyz", id, {}, true},
      {"https://www.youtube.com/watch?v=abc-EFG_i0", {}, {}, false},
      {"https://www.youtube.com/watch?v=" + id + "&list=P", id, {}, true},
      {"https://www.youtube.com/watch?v=" + id + "&list=" + std::string(65, 'P'), id, {}, true},
      {"https://m.youtube.com/watch?v=" + id + "#t=30", id, {}, true},
      {"https://www.youtube.com:443/watch?v=" + id, {}, {}, false},
      {"https://user@youtube.com/watch?v=" + id, {}, {}, false},
      {"https://YouTube.com/playlist?list=PLx", {}, "PLx", true},
      {"https://example.com/watch?v=" + id, {}, {}, false},
  };
  for (const Case& c : cases) {
    auto link = parse_youtube_link(c.text);
    ASSERT_EQ(link.has_value(), c.link) << c.text;
    if (!link) continue;
    EXPECT_EQ(link->video, c.video) << c.text;
    EXPECT_EQ(link->list, c.list) << c.text;
  }
  // The name must match in full, so "vv" isn't taken for "v", and reading stops at the "#", so the
  // later v=4 is not seen. A name with "=" and no value gives an empty string, while one without
  // "=" counts as absent.
  EXPECT_EQ(query_param("a=1&vv=2&v=3#x&v=4", "v"), "3");
  EXPECT_EQ(query_param("v=", "v"), "");
  EXPECT_EQ(query_param("v", "v"), std::nullopt);
}

TEST(MusicReaders, YtDlpEntries) {
  const std::string id = "abc-EFG_i09";
  // A removed video still has a valid id in a listing, so it is known only by its placeholder
  // title.
  EXPECT_EQ(parse_ytdlp_entry(J{{"id", id}, {"title", "[Deleted video]"}}), std::nullopt);
  EXPECT_EQ(parse_ytdlp_entry(J{{"id", "short"}, {"title", "Song"}}), std::nullopt);
  // A blank track name falls back to the title. The second thumbnail has no url, so the art comes
  // from the one before it. Seconds may be fractional: 215.4 becomes 215400 ms.
  auto t = parse_ytdlp_entry(J{{"id", id},
                               {"track", "   "},
                               {"title", "Song"},
                               {"uploader", " Up "},
                               {"thumbnails", {{{"url", "https://i.ytimg.com/vi/1.jpg"}}, {{"width", 5}}}},
                               {"duration", 215.4}});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->title, "Song");
  EXPECT_EQ(t->artist, "Up");
  EXPECT_EQ(t->art_url, "https://i.ytimg.com/vi/1.jpg");
  EXPECT_EQ(t->duration_ms, 215'400);
  // Titles are cut to 200 characters rather than refused. Without a duration the field stays empty
  // instead of becoming 0.
  auto long_title = parse_ytdlp_entry(J{{"id", id}, {"title", std::string(300, 'x')}, {"thumbnail", "https://x/1.jpg"}});
  ASSERT_TRUE(long_title);
  EXPECT_EQ(long_title->title, std::string(200, 'x'));
  EXPECT_EQ(long_title->art_url, std::nullopt);
  EXPECT_EQ(long_title->duration_ms, std::nullopt);
  // When both are given, the `artists` list wins over the single `artist`.
  EXPECT_EQ(parse_ytdlp_entry(J{{"id", id}, {"title", "S"}, {"artists", {"A"}}, {"artist", "B"}})->artist, "A");
}

TEST(MusicReaders, SearchSuggestionAndUpNextAnswers) {
  std::vector<J> shelves;
  // Three shelves of ten rows make 30 songs, and the reader stops at 20. The limit counts across
  // shelves, so the last song kept is vid(19), the end of the second shelf.
  for (int s = 0; s < 3; ++s) {
    J rows = J::array();
    for (int r = 0; r < 10; ++r) rows.push_back(row(vid(s * 10 + r), "T", "Song \xe2\x80\xa2 Artist \xe2\x80\xa2 Album \xe2\x80\xa2 3:45"));
    shelves.push_back(rows);
  }
  Tracks tracks = search_answer_tracks(search_answer(shelves));
  ASSERT_EQ(tracks.size(), 20u);
  EXPECT_EQ(tracks[19].video_id, vid(19));
  EXPECT_EQ(tracks[0].artist, "Artist");
  EXPECT_EQ(tracks[0].duration_ms, 225'000);
  EXPECT_EQ(tracks[0].art_url, "https://lh3.googleusercontent.com/a=w544-h544-l90-rj");
  struct Sub {
    std::string subtitle;
    std::string artist;
    std::optional<int64_t> duration;
  };
  // The parts of a subtitle are told apart by what they hold, not by position: a last part that
  // reads as a time is the duration, and a lone "Video" is a kind of result and not an artist. A
  // row without artist or duration is still a song.
  for (const Sub& c : {Sub{"Artist \xe2\x80\xa2 3:45", "Artist", 225'000}, Sub{"Video", "", std::nullopt},
                       Sub{"Artist", "Artist", std::nullopt}, Sub{"", "", std::nullopt}}) {
    auto t = parse_search_item(row(vid(1), " T ", c.subtitle)["musicResponsiveListItemRenderer"]);
    ASSERT_TRUE(t) << c.subtitle;
    EXPECT_EQ(t->title, "T");
    EXPECT_EQ(t->artist, c.artist) << c.subtitle;
    EXPECT_EQ(t->duration_ms, c.duration) << c.subtitle;
  }
  // An answer of an unexpected shape gives an empty list and must not throw.
  EXPECT_TRUE(search_answer_tracks(J{{"contents", 1}}).empty());

  J items = J::array();
  // " one " is the same as "one" after trimming, so eight suggestions leave seven, and the limit
  // of six drops "seven". The five songs added below are cut to four.
  for (const char* q : {"one", " one ", "two", "three", "four", "five", "six", "seven"}) {
    items.push_back({{"searchSuggestionRenderer", {{"suggestion", runs({q})}}}});
  }
  for (int n = 0; n < 5; ++n) items.push_back(row(vid(n), "T", "Artist"));
  const MusicSuggestions s = suggestion_answer(
      J{{"contents", {{{"searchSuggestionsSectionRenderer", {{"contents", items}}}}}}});
  EXPECT_EQ(s.queries, (std::vector<std::string>{"one", "two", "three", "four", "five", "six"}));
  EXPECT_EQ(s.tracks.size(), 4u);

  auto wrapped = parse_queue_item(queue_item(vid(2), "Two", true));
  ASSERT_TRUE(wrapped);
  // The artist is the first run of the byline, not the joined text. The last thumbnail is taken,
  // and the blanks around the length are ignored.
  EXPECT_EQ(wrapped->artist, "Artist");
  EXPECT_EQ(wrapped->art_url, "https://x/2");
  EXPECT_EQ(wrapped->duration_ms, 225'000);
}

class MusicSearchTest : public desktop::testing::CoreApp {
 protected:
  void SetUp() override {
    open_app();
    // All four peers are the same fake, so an empty api_.requests() means that none of the
    // services was asked.
    Peers peers{api_.url(), api_.url(), api_.url(), api_.url()};
    music_ = std::make_shared<MusicState>(app_->handle(), core_, env_.dir() / "data" / "tools", peers);
    // A release check is never due: the background check stays off.
    std::lock_guard lock(music_->release_mutex);
    music_->release.checked_at_ms = music_->now_ms();
  }
  // A fake tool that prints the listing kept in `listing`.
  void tool_prints(const J& listing, const std::string& extra = "") {
    // The listing goes through a file that the script prints with cat, so its quotes never have to
    // pass through the shell.
    const fs::path file = env_.dir() / "listing.json";
    std::ofstream(file) << listing.dump();
    // The arguments are saved before `extra` runs, one to a line, and each run overwrites the
    // last. An `extra` that exits ends the script before the cat, so the listing isn't printed.
    write_tool(music_->tools_dir, fake_tool("printf '%s\\n' \"$@\" > '" + (env_.dir() / "args").string() + "'\n" + extra +
                                            "cat '" + file.string() + "'"));
  }
  // Relies on the address being the last argument the tool is given. Gives an empty string when no
  // run has been recorded.
  std::string last_address() {
    std::ifstream in(env_.dir() / "args");
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last;
  }

  // Members are destroyed in reverse order, so the fixture lets go of music_ while the fake
  // service still stands.
  FakePeer api_;
  std::shared_ptr<MusicState> music_;
};

TEST_F(MusicSearchTest, WithoutTheToolNothingIsAsked) {
  // An empty query and a bad id still get the answer about the missing tool: it is looked for
  // before the input is checked.
  EXPECT_EQ(music_search_body(music_, "").error(), kNotInstalled);
  EXPECT_EQ(music_suggest_body(*music_, "x").error(), kNotInstalled);
  EXPECT_EQ(music_radio_body(*music_, "abc").error(), kNotInstalled);
  EXPECT_TRUE(api_.requests().empty());
}

TEST_F(MusicSearchTest, SearchesSuggestsAndPlaysARadio) {
  // The tool only has to be there for these calls. It fails when run, so an answer that depended
  // on its output couldn't succeed.
  write_tool(music_->tools_dir, fake_tool("exit 1"));
  // A blank query, or a link typed where suggestions are wanted, is a success with empty lists and
  // no request, so a half-typed search never shows an error.
  EXPECT_EQ(search_result_json(*music_search_body(music_, "  ")).dump(), R"({"playlist":null,"tracks":[]})");
  EXPECT_EQ(suggestions_json(*music_suggest_body(*music_, "https://youtu.be/abc-EFG_i09")).dump(),
            R"({"queries":[],"tracks":[]})");
  EXPECT_TRUE(api_.requests().empty());

  api_.set("/youtubei/v1/search", 200, search_answer({J::array({row(vid(1), "One", "Song \xe2\x80\xa2 A \xe2\x80\xa2 3:00")})}).dump());
  // The outer blanks are trimmed and the 250 characters cut to 200 before sending, as the body
  // checked below shows.
  auto found = music_search_body(music_, "  " + std::string(250, 'q') + " ");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(search_result_json(*found).dump(),
            R"({"playlist":null,"tracks":[{"videoId":")" + vid(1) +
                R"(","title":"One","artist":"A","artUrl":"https://lh3.googleusercontent.com/a=w544-h544-l90-rj","durationMs":180000}]})");
  auto sent = api_.requests().back();
  EXPECT_EQ(sent.target, "/youtubei/v1/search?prettyPrint=false");
  EXPECT_EQ(sent.headers["Origin"], "https://music.youtube.com");
  const J body = J::parse(sent.body);
  EXPECT_EQ(body["query"], std::string(200, 'q'));
  EXPECT_EQ(body["params"], "EgWKAQIIAWoKEAkQBRAKEAMQBA%3D%3D");
  EXPECT_EQ(body["context"]["client"], (J{{"clientName", "WEB_REMIX"}, {"clientVersion", "1.20250101.01.00"}, {"hl", "en"}}));

  api_.set("/youtubei/v1/music/get_search_suggestions", 200,
           J{{"contents", {{{"searchSuggestionsSectionRenderer",
                             {{"contents", {{{"searchSuggestionRenderer", {{"suggestion", runs({"one"})}}}}}}}}}}}}.dump());
  EXPECT_EQ(music_suggest_body(*music_, "on")->queries, std::vector<std::string>{"one"});
  EXPECT_EQ(J::parse(api_.requests().back().body)["input"], "on");

  // The radio: recently played songs are left out while more than 4 remain.
  std::vector<J> items = {queue_item(vid(0), "Seed")};
  // Together with the seed at the front the queue has 26 songs.
  for (int n = 1; n <= 25; ++n) items.push_back(queue_item(vid(n), "S"));
  api_.set("/youtubei/v1/next", 200, up_next_answer(items).dump());
  // With songs 1 to 20 recorded as played, 21 to 25 are left. Five is more than 4, so the filter
  // applies. The seed was never recorded and is missing from the result all the same, so it is
  // left out on its own account.
  for (int n = 1; n <= 20; ++n) ASSERT_TRUE(core_->music.record_play({vid(n), "S", "", {}, {}}));
  EXPECT_EQ(ids(*music_radio_body(*music_, vid(0))), (std::vector<std::string>{vid(21), vid(22), vid(23), vid(24), vid(25)}));
  const J next = J::parse(api_.requests().back().body);
  EXPECT_EQ(next["videoId"], vid(0));
  EXPECT_EQ(next["playlistId"], "RDAMVM" + vid(0));
  EXPECT_EQ(next["isAudioOnly"], true);
  EXPECT_EQ(next["enablePersistentPlaylistPanel"], true);
  // Now only 23, 24 and 25 would be left, so the filter is dropped and all 25 songs return, played
  // or not. The seed stays out in this case too.
  for (int n = 21; n <= 22; ++n) ASSERT_TRUE(core_->music.record_play({vid(n), "S", "", {}, {}}));
  EXPECT_EQ(music_radio_body(*music_, vid(0))->size(), 25u);  // only 3 would remain
  EXPECT_EQ(music_radio_body(*music_, "abc").error(), kNotASong);

  // Failures of the service, whatever they are, read the same.
  const std::size_t asked = api_.requests().size();
  api_.set("/youtubei/v1/search", 503, "{}");
  EXPECT_EQ(music_search_body(music_, "x").error(), kSearchFailed);
  api_.set("/youtubei/v1/search", 200, "{not json");
  EXPECT_EQ(music_search_body(music_, "x").error(), kSearchFailed);
  // One byte past the limit. The service answered 200, so it is the size that makes the search
  // fail.
  api_.set("/youtubei/v1/search", 200, std::string(kMaxApiAnswer + 1, ' '));
  EXPECT_EQ(music_search_body(music_, "x").error(), kSearchFailed);
  // Three searches made exactly three requests, so a failed one isn't repeated.
  EXPECT_EQ(api_.requests().size(), asked + 3);
}

TEST_F(MusicSearchTest, ReadsSongAndPlaylistLinksWithTheTool) {
  const std::string id = "abc-EFG_i09";
  // A listing without `entries` is a single song, and the artist may come from `channel`.
  tool_prints(J{{"id", id}, {"title", "One"}, {"channel", "C"}});
  auto song = music_search_body(music_, "https://music.youtube.com/watch?v=" + id);
  ASSERT_TRUE(song) << song.error();
  EXPECT_EQ(song->playlist, std::nullopt);
  EXPECT_EQ(ids(song->tracks), std::vector<std::string>{id});
  EXPECT_EQ(last_address(), "https://music.youtube.com/watch?v=" + id);

  J entries = J::array();
  for (int n = 0; n < 350; ++n) entries.push_back({{"id", vid(n)}, {"title", "S"}});
  // The placeholder stands first, so the list below must begin with vid(0). Of the 350 playable
  // entries, 200 are kept.
  entries.insert(entries.begin(), J{{"id", vid(999)}, {"title", "[Private video]"}});
  tool_prints(J{{"title", "  Mix  "}, {"entries", entries}});
  // When a link names both a song and a list, the list wins, and the tool gets the list's own
  // address rather than the one typed.
  auto playlist = music_search_body(music_, "https://www.youtube.com/watch?v=" + id + "&list=PLabc");
  ASSERT_TRUE(playlist) << playlist.error();
  EXPECT_EQ(playlist->playlist, "Mix");
  EXPECT_EQ(playlist->tracks.size(), 200u);
  EXPECT_EQ(playlist->tracks[0].video_id, vid(0));
  EXPECT_EQ(last_address(), "https://www.youtube.com/playlist?list=PLabc");
  // A list whose id starts with RD is opened through the song it belongs to, so the watch address
  // is kept. Without a song in the link, the playlist address is used for it as well.
  ASSERT_TRUE(music_search_body(music_, "https://www.youtube.com/watch?v=" + id + "&list=RDabc"));
  EXPECT_EQ(last_address(), "https://www.youtube.com/watch?v=" + id + "&list=RDabc");
  ASSERT_TRUE(music_search_body(music_, "https://www.youtube.com/playlist?list=RDabc"));
  EXPECT_EQ(last_address(), "https://www.youtube.com/playlist?list=RDabc");

  // The listing itself was read without trouble, but nothing in it can be played, which has a
  // message of its own.
  tool_prints(J{{"title", "Gone"}, {"entries", {{{"id", vid(1)}, {"title", "[Deleted video]"}}}}});
  EXPECT_EQ(music_search_body(music_, "https://youtube.com/playlist?list=PLx").error(), "No playable songs at that link.");
  // The script ends with success before the listing is printed, so this failure comes from reading
  // the output and not from the exit code.
  tool_prints(J{{"title", "x"}}, "echo 'not json'; exit 0\n");
  EXPECT_EQ(music_search_body(music_, "https://youtube.com/playlist?list=PLx").error(), "Couldn't read that link. Try again.");
  // For a list, the message is chosen from what the tool wrote to its error output. A failed song
  // link below gets its own text instead.
  tool_prints(J{}, "echo 'ERROR: playlist does not exist' >&2; exit 1\n");
  EXPECT_EQ(music_search_body(music_, "https://youtube.com/playlist?list=PLx").error(),
            "That playlist is private or doesn't exist. Only public and unlisted ones work.");
  tool_prints(J{}, "echo 'ERROR: Video unavailable' >&2; exit 1\n");
  EXPECT_EQ(music_search_body(music_, "https://youtu.be/" + id).error(), "This song isn't available.");
  // Links go to the tool alone: none of the searches above, failed ones included, fell back to the
  // search service.
  EXPECT_TRUE(api_.requests().empty());
}

}  // namespace
}  // namespace tobri::desktop::music
