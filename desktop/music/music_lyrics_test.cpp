// Lyrics: the title cleaning, the LRC reading, and the lookup against a
// fake LRCLIB on 127.0.0.1 with its cache of 30 songs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/music/lyrics.h"
#include "desktop/music/testing.h"
#include "desktop/testing/core_app.h"

namespace tobri::desktop::music {
namespace {

using testing::FakePeer;
using J = nlohmann::json;

// Pads to the eleven characters a video id needs, so song_id(1) is "L1_________" and passes the id
// check.
std::string song_id(int n) {
  std::string id = "L" + std::to_string(n);
  id.resize(11, '_');
  return id;
}

// Flattens the timed lines to "ms=text|" each, so one string comparison checks times, words and
// order together.
std::string timed(const std::string& lrc) {
  std::string out;
  for (const LyricLine& l : parse_lyrics(J{{"syncedLyrics", lrc}}).synced) out += std::to_string(l.at_ms) + "=" + l.text + "|";
  return out;
}

TEST(LyricsReading, TitlesAreCleanedBeforeTheyAreAsked) {
  // The pairs cover nested rules: both bracket kinds, markers in either case, a marker lacking its
  // blank, an unclosed bracket, a stray closing one, a title that vanishes, and mixed white space.
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"Song (Live) [Remastered 2011]", "Song"}, {"Song feat. Artist", "Song"}, {"Song FT. Artist", "Song"},
           {"Song ft Artist", "Song"}, {"Song ft.Artist", "Song ft.Artist"}, {"Song (feat. X", "Song"},
           {"Song) Part 2", "Song Part 2"}, {"(Intro)", ""}, {" \tA  \t B ", "A B"}}) {
    EXPECT_EQ(clean_lyrics_title(in), out) << in;
  }
}

TEST(LyricsReading, TimeTagsAndLines) {
  EXPECT_EQ(timed("[00:12.34]Hello"), "12340=Hello|");
  // One to three fraction digits and none at all, given out of order, so this checks the scaling
  // and the sort at once. The last tag has a single minute digit: 62 seconds make 62000.
  EXPECT_EQ(timed("[00:12.3]a\n[00:12.345]b\n[00:12]c\n[1:02.00]d"), "12000=c|12300=a|12345=b|62000=d|");
  // Every line here yields nothing: four minute digits, one second digit, two tags whose minutes
  // are not digits, and a time that does not open its line.
  EXPECT_EQ(timed("[0001:02.00]x\n[00:5.00]y\n[ar:Someone]\n[offset:+500]\nHello [00:12.34]"), "");
  EXPECT_EQ(timed("[00:01.00][00:05.00]Chorus"), "1000=Chorus|5000=Chorus|");
  EXPECT_EQ(timed("[00:01.00] [00:02.00] Hi"), "1000=Hi|2000=Hi|");
  // A time without words is kept as an empty line.
  EXPECT_EQ(timed("[00:03.00]"), "3000=|");
  EXPECT_EQ(timed("[00:01.00][xx]Hi"), "1000=[xx]Hi|");
  EXPECT_EQ(timed("[00:75.00]late"), "75000=late|");
  // The carriage returns must not reach the words, and a1 must stay before a2 although both are at
  // 1000.
  EXPECT_EQ(timed("[00:02.00]b\r\n[00:01.00]a1\r\n[00:01.00]a2\r\n"), "1000=a1|1000=a2|2000=b|");
  std::string many;
  // Three entries a line make the total step over the limit: 1998 still admits a line, 2001 does
  // not.
  for (int n = 0; n < 1000; ++n) many += "[00:01.00][00:02.00][00:03.00]x\n";
  EXPECT_EQ(parse_lyrics(J{{"syncedLyrics", many}}).synced.size(), 2001u);

  EXPECT_EQ(lyrics_json(parse_lyrics(J{{"syncedLyrics", "[00:01.00]a"}, {"plainLyrics", "a"}})).dump(),
            R"({"synced":[{"atMs":1000,"text":"a"}],"plain":null,"instrumental":false})");
  // No line has a time, so the plain text is used, trimmed at its ends but with its inner line
  // break kept.
  EXPECT_EQ(lyrics_json(parse_lyrics(J{{"syncedLyrics", "no tags"}, {"plainLyrics", " a\nb "}, {"instrumental", true}})).dump(),
            R"({"synced":[],"plain":"a\nb","instrumental":true})");
  // A record that is not an object reads as empty lyrics instead of throwing.
  EXPECT_EQ(lyrics_json(parse_lyrics(J::array())).dump(), R"({"synced":[],"plain":null,"instrumental":false})");
  EXPECT_EQ(lyrics_json(std::nullopt).dump(), "null");
}

class LyricsLookupTest : public desktop::testing::CoreApp {
 protected:
  void SetUp() override {
    open_app();
    // All four addresses point at the one fake server, so any request the lookup makes is recorded
    // there.
    Peers peers{lrclib_.url(), lrclib_.url(), lrclib_.url(), lrclib_.url()};
    music_ = std::make_shared<MusicState>(app_->handle(), core_, env_.dir() / "data" / "tools", peers);
  }
  std::string lookup(const MusicTrack& t) {
    // Failures come back as text with a prefix, so a test can tell them from "null", which means
    // nothing was found.
    auto found = lookup_lyrics(*music_, t);
    return found ? lyrics_json(*found).dump() : "failed: " + found.error();
  }
  FakePeer lrclib_;
  std::shared_ptr<MusicState> music_;
};

TEST_F(LyricsLookupTest, AsksTheExactLookupThenTheSearchAndCaches) {
  EXPECT_EQ(lookup({"bad", "Song", "", {}, {}}), "failed: " + std::string(kNotASong));
  // The title cleans to nothing. The second call reads the cached empty result, and neither sends
  // a request.
  EXPECT_EQ(lookup({song_id(0), "(Intro)", "A", {}, {}}), "null");
  EXPECT_EQ(lookup({song_id(0), "(Intro)", "A", {}, {}}), "null");
  EXPECT_TRUE(lrclib_.requests().empty());

  lrclib_.set("/api/get", 200, R"({"syncedLyrics":"[00:01.00]One","plainLyrics":"One"})");
  // The target checked below shows the bracketed part gone, the artist trimmed and 215999 ms cut
  // to 215 seconds.
  EXPECT_EQ(lookup({song_id(1), "Song & Co (Live)", " The Artist ", {}, 215'999}),
            R"({"synced":[{"atMs":1000,"text":"One"}],"plain":null,"instrumental":false})");
  EXPECT_EQ(lrclib_.requests().back().target, "/api/get?track_name=Song%20%26%20Co&artist_name=The%20Artist&duration=215");
  EXPECT_EQ(lrclib_.requests().back().headers["User-Agent"], "Tobri Galdrum (https://tobri-galdrum.app)");
  // An empty object with status 200 counts as found, so the search must stay unasked.
  lrclib_.set("/api/get", 200, "{}");
  EXPECT_EQ(lookup({song_id(2), "Song", "", {}, {}}), R"({"synced":[],"plain":null,"instrumental":false})");
  EXPECT_EQ(lrclib_.requests().back().target, "/api/get?track_name=Song&artist_name=");
  EXPECT_EQ(lrclib_.count("/api/search"), 0u);

  lrclib_.set("/api/get", 404, "{}");
  // Against 215 seconds the first hit has no words, the second is 10.001 seconds off, and the
  // third is exactly 4 off and wins before the fourth is looked at.
  lrclib_.set("/api/search", 200, R"([{"syncedLyrics":null,"plainLyrics":null,"instrumental":false},
      {"plainLyrics":"far","duration":204.999},
      {"plainLyrics":"near","duration":211},
      {"plainLyrics":"any"}])");
  EXPECT_EQ(lookup({song_id(3), "Song", "", {}, 215'000}), R"({"synced":[],"plain":"near","instrumental":false})");
  EXPECT_EQ(lrclib_.requests().back().target, "/api/search?q=Song");
  // Without a track length no hit is ruled out by duration, so the first one with words is taken.
  EXPECT_EQ(lookup({song_id(4), "Song", "B", {}, {}}), R"({"synced":[],"plain":"far","instrumental":false})");
  EXPECT_EQ(lrclib_.requests().back().target, "/api/search?q=Song%20B");
  // An answer that is not an array counts as no hits, not as a failure, so it is cached.
  lrclib_.set("/api/search", 200, R"({"not":"an array"})");
  EXPECT_EQ(lookup({song_id(5), "Song", "", {}, {}}), "null");
  const std::size_t asked = lrclib_.requests().size();
  EXPECT_EQ(lookup({song_id(5), "Song", "", {}, {}}), "null");  // cached as nothing
  EXPECT_EQ(lrclib_.requests().size(), asked);
}

TEST_F(LyricsLookupTest, TitleAndArtistAreSentWithOnlyTheUnreservedCharactersAsWritten) {
  lrclib_.set("/api/get", 200, "{}");
  // Between them the cases hold unreserved characters, which pass as written, and reserved ones, a
  // blank and a two-byte letter, which are escaped byte by byte.
  const struct {
    std::string title, artist, target;
  } cases[] = {
      {"aZ09-._~", "x", "/api/get?track_name=aZ09-._~&artist_name=x"},
      {"Caf\xC3\xA9 +/?#=%", "!*'", "/api/get?track_name=Caf%C3%A9%20%2B%2F%3F%23%3D%25&artist_name=%21%2A%27"},
      {"a;b,c@d$e", "f:g", "/api/get?track_name=a%3Bb%2Cc%40d%24e&artist_name=f%3Ag"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new id each time, since a cached song would send no request and leave the previous target
    // in place.
    lookup({song_id(++n), c.title, c.artist, {}, {}});
    EXPECT_EQ(lrclib_.requests().back().target, c.target) << c.title;
  }
}

TEST_F(LyricsLookupTest, FailuresAreNotCachedAndTheCacheKeepsThirty) {
  struct Case {
    const char* name;
    int get_status;
    std::string get_body;
    int search_status;
  };
  // The same id is used for all three, so a failure that got cached would show up in the request
  // for this id after the loop.
  for (const Case& c : {Case{"503", 503, "{}", 200}, Case{"not JSON", 200, "{", 200}, Case{"search 500", 404, "{}", 500}}) {
    lrclib_.set("/api/get", c.get_status, c.get_body);
    lrclib_.set("/api/search", c.search_status, "[]");
    EXPECT_EQ(lookup({song_id(1), "Song", "", {}, {}}), "failed: " + std::string(kLyricsFailed)) << c.name;
  }
  lrclib_.set("/api/get", 200, R"({"plainLyrics":"x"})");
  ASSERT_NE(lookup({song_id(1), "Song", "", {}, {}}), "failed: " + std::string(kLyricsFailed));  // asked again
  // With song 1 already stored, songs 2 to 30 fill the cache to exactly thirty.
  for (int n = 2; n <= 30; ++n) lookup({song_id(n), "Song", "", {}, {}});
  const std::size_t asked = lrclib_.requests().size();
  lookup({song_id(1), "Song", "", {}, {}});
  EXPECT_EQ(lrclib_.requests().size(), asked);  // 30 songs kept
  // Storing song 31 removes song 1, although it was read just before, because a hit does not renew
  // an entry. Both calls here therefore send one request each.
  lookup({song_id(31), "Song", "", {}, {}});
  lookup({song_id(1), "Song", "", {}, {}});
  EXPECT_EQ(lrclib_.requests().size(), asked + 2);  // the 31st pushed the first out
}

}  // namespace
}  // namespace tobri::desktop::music
