// The music lists on a real database: the song check, likes that keep their
// row and first like time, the recent list that moves a replayed song to the
// top and is trimmed to 50, forgetting, and the song reader's refusals.
#include "core/music/music_service.h"

#include <gtest/gtest.h>

#include <string>

#include "core/board/testing/board_db.h"
#include "core/json/convert.h"
#include "core/music/sqlite_music_store.h"

namespace tobri::core::music {
namespace {

using board::testing::BoardDb;
using db::testing::checked;

// A song with no art and no duration; the id is taken as given, so tests can pass bad ones.
MusicTrack song(std::string id, std::string title = "Song") {
  return MusicTrack{std::move(id), std::move(title), "Artist", std::nullopt, std::nullopt};
}

// Pads with underscores to the 11 characters a video id needs: 1 gives "song1______" and 50 gives
// "song50_____".
std::string id_of(int n) {
  std::string id = "song" + std::to_string(n);
  id.resize(11, '_');
  return id;
}

class MusicServiceTest : public ::testing::Test {
 protected:
  // A fixed start lets the tests expect exact times as kStart plus the steps they advance.
  MusicServiceTest() { db.clock().set(BoardDb::kStart); }
  // Must stay above service, whose initializer uses this database's store and clock; members are
  // built in declaration order.
  BoardDb db;
  MusicService service{std::make_shared<SqliteRecentsStore>(db.store), std::make_shared<SqliteFavoritesStore>(db.store),
                       db.clock_ptr()};
};

TEST(CheckTrack, RefusesBadIdsAndEmptyTitlesAndDropsBadExtras) {
  struct Case {
    MusicTrack in;
    std::string error;  // empty: checked fine
  };
  // One byte over the longest art URL that is kept; cutting it to 2048 further down gives the
  // longest allowed one.
  const std::string long_url = "https://a/" + std::string(2039, 'x');  // 2049 bytes
  const Case cases[] = {
      {song("abcdefghij"), "not a YouTube video id"},
      {song("abcdefghijkl"), "not a YouTube video id"},
      {song("abcdefghi.j"), "not a YouTube video id"},
      {song("abcdefghi=j"), "not a YouTube video id"},
      {song("abcdefghi\xc3\xa9"), "not a YouTube video id"},
      {song("abcdefghi.j", ""), "not a YouTube video id"},  // the title is not looked at
      {song("abc-EFG_i09", " \t\x01\r\n "), "a song needs a title"},
      {song("abc-EFG_i09"), ""},
  };
  // Each case compares the full message, which also shows the order of the checks: a bad id is
  // reported even when the title is empty too.
  for (const Case& c : cases) {
    auto r = check_track(c.in);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.in.video_id;
    } else {
      ASSERT_FALSE(r) << c.in.video_id;
      EXPECT_EQ(r.error().display(), c.error);
    }
  }
  // After the newline becomes a space, "Line one " is 9 characters, so 191 of the 250 x's fit into
  // the limit of 200.
  MusicTrack t = song("abc-EFG_i09", "Line\none " + std::string(250, 'x'));
  // The literal is split because a hex escape takes in every hex digit that follows, and the "A"
  // of "Art" is one. The leading character is dropped, the tab becomes a space and the trailing
  // space goes.
  t.artist = "\xe2\x80\xae" "Art\tist ";
  // Plain http art and a zero duration are dropped without refusing the song.
  t.art_url = "http://img/a.jpg";
  t.duration_ms = 0;
  MusicTrack checked_track = checked(check_track(t));
  EXPECT_EQ(checked_track.title, "Line one " + std::string(191, 'x'));
  EXPECT_EQ(checked_track.artist, "Art ist");
  EXPECT_EQ(checked_track.art_url, std::nullopt);
  EXPECT_EQ(checked_track.duration_ms, std::nullopt);
  t.art_url = long_url;
  t.duration_ms = -5;
  EXPECT_EQ(checked(check_track(t)).art_url, std::nullopt);
  EXPECT_EQ(checked(check_track(t)).duration_ms, std::nullopt);
  // The edge values that survive: a URL of exactly 2048 bytes and a duration of 1.
  t.art_url = long_url.substr(0, 2048);
  t.duration_ms = 1;
  EXPECT_EQ(checked(check_track(t)).art_url, t.art_url);
  EXPECT_EQ(checked(check_track(t)).duration_ms, 1);
}

// The reader checks only shape and types. It lets a short id and a duration of -5 through, which
// check_track would refuse or drop, and it skips the unknown key "zz".
TEST(MusicTrackReader, ReadsOptionalsAndRefusesFractionsAndWrongTypes) {
  auto read = [](const char* text) { return music_track_reader()(json::from_nlohmann(nlohmann::json::parse(text))); };
  auto ok = read(R"({"videoId":"a","title":"t","artist":"","durationMs":-5,"zz":1})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->duration_ms, -5);
  EXPECT_EQ(ok->art_url, std::nullopt);
  EXPECT_TRUE(read(R"({"videoId":"a","title":"t","artist":"","artUrl":null,"durationMs":null})"));
  EXPECT_FALSE(read(R"({"videoId":"a","title":"t","artist":"","durationMs":1.5})"));
  // This is 2^63, one more than int64_t can hold, so it must be refused and not wrapped.
  EXPECT_FALSE(read(R"({"videoId":"a","title":"t","artist":"","durationMs":9223372036854775808})"));
  // The artist may be empty but not absent, unlike artUrl and durationMs, which may be absent or
  // null.
  EXPECT_FALSE(read(R"({"videoId":"a","title":"t"})"));
  EXPECT_FALSE(read(R"({"videoId":1,"title":"t","artist":""})"));
  EXPECT_FALSE(read(R"(["a"])"));
  EXPECT_EQ(track_json(song("abc-EFG_i09")).dump(),
            R"({"videoId":"abc-EFG_i09","title":"Song","artist":"Artist","artUrl":null,"durationMs":null})");
}

TEST_F(MusicServiceTest, LikesKeepTheirRowAndFirstLikeTime) {
  ASSERT_TRUE(service.set_favorite(song(id_of(1), "One"), true));
  db.clock().advance(10);
  ASSERT_TRUE(service.set_favorite(song(id_of(2), "Two"), true));
  db.clock().advance(10);
  MusicTrack again = song(id_of(1), "One again");
  again.duration_ms = 1000;
  ASSERT_TRUE(service.set_favorite(again, true));  // still liked: refreshed, time kept
  // Song 1 was liked at +0 and again at +20, but keeps +0, so song 2 with +10 stays first.
  auto list = checked(service.favorites());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].track.video_id, id_of(2));
  EXPECT_EQ(list[1].track.title, "One again");
  EXPECT_EQ(list[1].track.duration_ms, 1000);
  EXPECT_EQ(list[1].liked_at, BoardDb::kStart);
  const std::string first_id = list[1].id;
  // 26 characters is the text length of a ULID.
  EXPECT_EQ(first_id.size(), 26u);

  ASSERT_TRUE(service.set_favorite(song(id_of(1)), false));
  ASSERT_TRUE(service.set_favorite(song(id_of(3)), false));  // never liked: no error
  EXPECT_EQ(checked(service.favorites()).size(), 1u);
  EXPECT_FALSE(service.set_favorite(song(id_of(1), " "), false));  // checked for unliking too
  // The clock now stands at +30. Liking song 1 after an unlike takes this new time, so it moves
  // above song 2, yet under its first id.
  db.clock().advance(10);
  ASSERT_TRUE(service.set_favorite(song(id_of(1)), true));
  list = checked(service.favorites());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, first_id);
  EXPECT_EQ(list[0].liked_at, BoardDb::kStart + 30);
  // Song 3 was only ever unliked, and that inserts nothing.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM music_favorites"), 2);  // one row per song, live or not
  EXPECT_EQ(liked_songs_json({list[0]}).dump(),
            R"([{"id":")" + first_id + R"(","videoId":")" + id_of(1) +
                R"(","title":"Song","artist":"Artist","artUrl":null,"durationMs":null,"likedAt":)" +
                std::to_string(BoardDb::kStart + 30) + "}]");
}

TEST_F(MusicServiceTest, TheRecentListMovesReplaysToTheTopAndKeepsFifty) {
  // Plays songs 0 to 50 at +0 to +50. The last one makes 51 live songs, so the trim marks song 0
  // deleted.
  for (int n = 0; n < 51; ++n) {
    ASSERT_TRUE(service.record_play(song(id_of(n))));
    db.clock().advance(1);
  }
  auto list = checked(service.recents());
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list.front().track.video_id, id_of(50));
  EXPECT_EQ(list.back().track.video_id, id_of(1));  // the oldest play is gone
  // The list runs from song 50 down, so index k holds song 50 - k and index 45 holds song 5.
  const std::string id5 = list[45].id;
  ASSERT_EQ(list[45].track.video_id, id_of(5));
  ASSERT_TRUE(service.record_play(song(id_of(5))));
  list = checked(service.recents());
  EXPECT_EQ(list.front().id, id5);
  // The clock moved on once after each of the 51 plays, so the replay happens at +51.
  EXPECT_EQ(list.front().played_at, BoardDb::kStart + 51);
  // The replay reused song 5's row, and trimmed song 0 still has its own, so 51 rows remain for 50
  // live songs.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM music_recents"), 51);

  EXPECT_EQ(service.record_play(song(id_of(60), "")).error().display(), "a song needs a title");
  ASSERT_TRUE(service.forget(id5));
  EXPECT_EQ(service.forget(id5).error().display(), "recent song " + id5 + " not found");
  EXPECT_EQ(service.forget("nope").error().display(), "recent song nope not found");
  // Fifty live songs less the forgotten one; the play with the empty title was refused before it
  // reached the store.
  EXPECT_EQ(checked(service.recents()).size(), 49u);
}

TEST_F(MusicServiceTest, TrimmingBreaksEqualPlayTimesByTheSmallerId) {
  // Uses the store directly, because the service picks ids and times itself and this test needs
  // chosen ids with one shared time.
  auto recents = std::make_shared<SqliteRecentsStore>(db.store);
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(recents->push("0000000000000000000000000" + std::to_string(n), checked(check_track(song(id_of(n)))), 5));
  }
  // All three were played at 5, so only the id decides: the one ending in 0 is the smallest and
  // drops out.
  ASSERT_TRUE(recents->trim(2, 6));
  auto list = checked(recents->list(10));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].track.video_id, id_of(2));
  EXPECT_EQ(list[1].track.video_id, id_of(1));
}

}  // namespace
}  // namespace tobri::core::music
