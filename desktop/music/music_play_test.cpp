// Playing songs and the for-you list: stream addresses served from the
// cache while they stay valid, the update and second try after a failed
// lookup, plays recorded in the recent list, and the for-you list woven
// from the seeds' up-next lists and cached for half an hour. Against fake
// tools and a fake YT Music API and release host, on a test clock.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/core_state.h"
#include "desktop/music/play.h"
#include "desktop/music/search.h"
#include "desktop/music/testing.h"
#include "desktop/testing/core_app.h"

namespace tobri::desktop::music {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakePeer;
using testing::fake_tool;
using testing::write_tool;

// Pads a short name to the eleven characters of a video id, so tests can speak of "s1" or "old".
std::string vid(const std::string& name) {
  std::string id = name;
  id.resize(11, '_');
  return id;
}

MusicTrack song(const std::string& name, const std::string& title = "Song") { return {vid(name), title, "A", {}, {}}; }

// Builds a watch-next answer with one entry per name, nested as deep as the real API nests it.
// Each name serves as the title and, padded, as the id, so results can be compared by title.
J up_next(const std::vector<std::string>& names) {
  J items = J::array();
  for (const auto& n : names) {
    items.push_back({{"playlistPanelVideoRenderer", {{"videoId", vid(n)}, {"title", {{"runs", {{{"text", n}}}}}}}}});
  }
  return {{"contents",
           {{"singleColumnMusicWatchNextResultsRenderer",
             {{"tabbedRenderer",
               {{"watchNextTabbedResultsRenderer",
                 {{"tabs",
                   {{{"tabRenderer",
                      {{"content", {{"musicQueueRenderer", {{"content", {{"playlistPanelRenderer", {{"contents", items}}}}}}}}}}}}}}}}}}}}}}};
}

std::vector<std::string> names(const std::vector<MusicTrack>& tracks) {
  std::vector<std::string> out;
  for (const auto& t : tracks) out.push_back(t.title);
  return out;
}

class MusicPlayTest : public desktop::testing::CoreApp {
 protected:
  // The app runs on time_, so the tests move expiry and cache ages by hand. Marking the release as
  // just checked keeps runs() and the recorded requests down to what a test itself causes.
  void SetUp() override {
    open_app(time_);
    Peers peers{peer_.url(), peer_.url(), peer_.url(), peer_.url()};
    music_ = std::make_shared<MusicState>(app_->handle(), core_, env_.dir() / "data" / "tools", peers);
    std::lock_guard lock(music_->release_mutex);
    music_->release.checked_at_ms = music_->now_ms();  // no background check
  }
  // A tool that counts its runs and prints `url`.
  void tool_printing(const std::string& url) {
    // Each run appends a line to a file, which lets the test tell a cached answer from a new one
    // even when both give the same address.
    write_tool(music_->tools_dir, fake_tool("echo run >> '" + runs_file().string() + "'\necho '" + url + "'"));
  }
  fs::path runs_file() const { return env_.dir() / "runs"; }
  // A file that does not exist yet reads as zero runs.
  int runs() const {
    std::ifstream in(runs_file());
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  std::string play(const MusicTrack& track, bool fresh = false) {
    auto answer = music_play_body(music_, track, fresh);
    return answer ? play_json(*answer).dump() : "failed: " + answer.error();
  }
  int64_t now_s() const { return time_->now_ms() / 1000; }

  std::shared_ptr<fw::TestTime> time_ = std::make_shared<fw::TestTime>(kStart);
  FakePeer peer_;
  std::shared_ptr<MusicState> music_;
};

TEST(StreamExpiry, ReadsTheFirstExpireParameter) {
  struct Case {
    const char* url;
    std::optional<int64_t> ms;
  };
  // The first parameter with the exact name decides, even when its value is unusable and a later
  // one would be fine. A sign is accepted if digits follow. The seventeen nines fit 64 bits as
  // seconds but not once multiplied by 1000, so they give no expiry.
  for (const Case& c : {Case{"https://s/a?x=1&expire=1700000000&expire=5", 1'700'000'000'000},
                        Case{"https://s/a?expire=+12", 12'000}, Case{"https://s/a?expire=-12", -12'000},
                        Case{"https://s/a", std::nullopt}, Case{"https://s/a?expire=", std::nullopt},
                        Case{"https://s/a?expire=-", std::nullopt}, Case{"https://s/a?expire=12a&expire=5", std::nullopt},
                        Case{"https://s/a?expire=99999999999999999", std::nullopt},
                        Case{"https://s/a?xexpire=5", std::nullopt}}) {
    EXPECT_EQ(stream_expiry(c.url), c.ms) << c.url;
  }
}

TEST(ForYouWeaving, PassByPassWithoutRepeatsOrRecentSongs) {
  auto list = [](std::vector<std::string> ns) {
    std::vector<MusicTrack> out;
    for (auto& n : ns) out.push_back(song(n, n));
    return out;
  };
  // One song is taken from each list per pass, and the longer list goes on alone once the other
  // has run out.
  EXPECT_EQ(names(weave_for_you({list({"a1", "a2", "a3"}), list({"b1", "b2"})}, {})),
            (std::vector<std::string>{"a1", "b1", "a2", "b2", "a3"}));
  // The second list skips its repeated a1 and gives b2 within the same pass; losing its turn
  // instead would put a2 before b2.
  EXPECT_EQ(names(weave_for_you({list({"a1", "a2", "a3"}), list({"a1", "b2"})}, {})),
            (std::vector<std::string>{"a1", "b2", "a2", "a3"}));
  // A recently played song is left out even though no list repeats it.
  EXPECT_EQ(names(weave_for_you({list({"a1", "old", "a3"})}, {vid("old")})), (std::vector<std::string>{"a1", "a3"}));
  std::vector<std::string> many;
  for (int n = 0; n < 60; ++n) many.push_back("m" + std::to_string(n));
  // Sixty candidates are cut to forty.
  EXPECT_EQ(weave_for_you({list(many)}, {}).size(), 40u);
}

TEST_F(MusicPlayTest, ServesCachedStreamsWhileTheyStayValidAndRecordsEveryPlay) {
  // The id is bad as well, so this fixes the order of the checks: a missing tool is reported
  // before the song is judged.
  EXPECT_EQ(play(MusicTrack{"bad", "T", "", {}, {}}), "failed: " + std::string(kNotInstalled));  // the tool first
  const std::string url = "https://s.example/a?expire=" + std::to_string(now_s() + 3600);
  tool_printing(url);
  // Twelve characters are one too many, and the run count shows that the tool was not started for
  // it.
  EXPECT_EQ(play({"abcdefghijkl", "T", "", {}, {}}), "failed: " + std::string(kNotASong));
  EXPECT_EQ(runs(), 0);

  const std::string expected = R"({"url":")" + url + R"(","expiresAtMs":)" + std::to_string((now_s() + 3600) * 1000) + "}";
  EXPECT_EQ(play(song("one")), expected);
  EXPECT_EQ(runs(), 1);
  // Two clocks are moved together: time_ drives stream expiry, while clock_ stamps the recent
  // list.
  time_->advance(60'000ms);
  clock_->advance(60'000);
  EXPECT_EQ(play(song("one")), expected);
  EXPECT_EQ(runs(), 1);
  // Two plays of one song make one entry carrying the later time, which shows that a play served
  // from the cache is recorded too.
  auto recent = *core_->music.recents();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].played_at, clock_->now_ms());

  EXPECT_EQ(play(song("one"), true), expected);  // fresh: the tool runs anyway
  EXPECT_EQ(runs(), 2);
  // Of the hour, 60 seconds had passed and 3300 more go by here, leaving 240. The address has not
  // expired, but that is too little time left to serve it from the cache.
  time_->advance(std::chrono::milliseconds(3600'000 - 60'000 - 240'000));  // 4 minutes left
  EXPECT_EQ(play(song("one")), expected);
  EXPECT_EQ(runs(), 3);

  // Without an expire parameter there is nothing to tell how long the address holds, so both plays
  // run the tool, taking the count from 3 to 5.
  tool_printing("https://s.example/never");
  EXPECT_EQ(play(song("two")), R"({"url":"https://s.example/never","expiresAtMs":null})");
  EXPECT_EQ(play(song("two")), R"({"url":"https://s.example/never","expiresAtMs":null})");
  EXPECT_EQ(runs(), 5);  // no expiry: pruned by the next play

  // A title of one blank counts as empty, so the recent list still holds just "one" and "two".
  EXPECT_EQ(play(song("three", " ")), R"({"url":"https://s.example/never","expiresAtMs":null})");
  EXPECT_EQ(core_->music.recents()->size(), 2u);  // an empty title plays but is not recorded
}

TEST_F(MusicPlayTest, AFailedLookupUpdatesTheToolOnceAndTriesAgain) {
  // Compared as text, 2025.9.30 would sort after 2025.10.22, so the update below depends on more
  // than plain text order.
  write_tool(music_->tools_dir, fake_tool("echo 'ERROR: Video unavailable' >&2; exit 1"), "2025.9.30");
  // No newer release reachable: the first failure stands.
  EXPECT_EQ(play(song("one")), "failed: This song isn't available.");
  // The fake release holds a tool that works, so the second try succeeds. Its address expired long
  // ago at 1000 ms, yet a newly fetched one is handed out without a check.
  testing::offer_release(peer_, "2025.10.22", fake_tool("echo 'https://s.example/new?expire=1'"));
  EXPECT_EQ(play(song("one")), R"({"url":"https://s.example/new?expire=1","expiresAtMs":1000})");
  EXPECT_EQ(installed_ytdlp_version(*music_), "2025.10.22");
  // The new tool fails too: the first failure's text.
  testing::offer_release(peer_, "2025.11.1", fake_tool("echo 'ERROR: other' >&2; exit 1"));
  // Puts a failing tool back under the installed version, so that 2025.11.1 counts as newer and an
  // update is tried again.
  write_tool(music_->tools_dir, fake_tool("echo 'ERROR: Sign in to confirm your age' >&2; exit 1"), "2025.10.22");
  // Both tools fail with different messages, and the one from before the update is reported.
  EXPECT_EQ(play(song("two")), "failed: This song is age-restricted and can't be played here.");
  EXPECT_EQ(installed_ytdlp_version(*music_), "2025.11.1");  // the update stays
}

TEST_F(MusicPlayTest, ForYouWeavesTheSeedsListsAndCachesThemForHalfAnHour) {
  // Even with no songs to start from, a missing tool is an error and not an empty list.
  EXPECT_EQ(build_for_you(*music_, false).error(), kNotInstalled);
  write_tool(music_->tools_dir, fake_tool("exit 0"));
  // Nothing has been played yet, so there are no seeds and no request is needed.
  EXPECT_TRUE(build_for_you(*music_, false)->empty());
  EXPECT_TRUE(peer_.requests().empty());

  std::map<std::string, std::vector<std::string>> lists = {
      {vid("s1"), {"s1", "a1", "a2", "a3", "old"}}, {vid("s2"), {"a1", "b2"}}, {vid("s3"), {}}};
  // Guards lists and fail_s2, which the answering callback reads and the test body changes between
  // builds.
  std::mutex mutex;
  bool fail_s2 = false;
  peer_.answer_by_request([&](const FakePeer::Request& r) -> std::optional<FakePeer::Answer> {
    const std::string id = J::parse(r.body)["videoId"];
    std::lock_guard lock(mutex);
    if (id == vid("s2") && fail_s2) return FakePeer::Answer{500, "{}"};
    // An id without an entry, such as the one for "old", gets an empty list here.
    return FakePeer::Answer{200, up_next(lists[id]).dump()};
  });
  // Played oldest first, so s1 is the most recent and leads the seeds. The clock step gives each
  // play its own time and makes that order certain.
  for (const char* n : {"old", "s3", "s2", "s1"}) {
    ASSERT_TRUE(core_->music.record_play(song(n, n)));
    clock_->advance(1);
  }
  // From s1's list, s1 itself and "old" fall out as recently played; from s2's, a1 falls out as a
  // repeat. What is left weaves as a1, b2, then a2, then a3.
  EXPECT_EQ(names(*build_for_you(*music_, false)), (std::vector<std::string>{"a1", "b2", "a2", "a3"}));
  EXPECT_EQ(peer_.requests().size(), 4u);  // one per seed, at most five
  EXPECT_EQ(names(*build_for_you(*music_, false)).size(), 4u);
  EXPECT_EQ(peer_.requests().size(), 4u);  // cached
  // One millisecond short of half an hour. The changed list for s1 must not show yet, and the
  // request count must stay at 4.
  time_->advance(1'799'999ms);
  {
    std::lock_guard lock(mutex);
    lists[vid("s1")] = {"c1"};
  }
  EXPECT_EQ(build_for_you(*music_, false)->size(), 4u);
  EXPECT_EQ(peer_.requests().size(), 4u);
  // Completes the 1,800,000 ms, at which point the cached list no longer counts and all four seeds
  // are asked again.
  time_->advance(1ms);
  EXPECT_EQ(names(*build_for_you(*music_, false)), (std::vector<std::string>{"c1", "a1", "b2"}));
  EXPECT_EQ(peer_.requests().size(), 8u);
  {
    std::lock_guard lock(mutex);
    fail_s2 = true;
  }
  // The second argument bypasses the cache. One failing seed does not fail the build; its songs
  // are just absent, which leaves c1 alone.
  EXPECT_EQ(names(*build_for_you(*music_, true)), (std::vector<std::string>{"c1"}));  // s2 left out
  EXPECT_EQ(peer_.requests().size(), 12u);
  // Now every seed fails, which is reported as an error instead of an empty list.
  peer_.answer_by_request([](const FakePeer::Request&) { return FakePeer::Answer{503, "{}"}; });
  EXPECT_EQ(build_for_you(*music_, true).error(), kSearchFailed);
  // The failed rebuild did not overwrite the cache, so a call that allows cached results still
  // gets the list from the build before.
  EXPECT_EQ(names(*build_for_you(*music_, false)), (std::vector<std::string>{"c1"}));  // the last good list stays
}

}  // namespace
}  // namespace tobri::desktop::music
