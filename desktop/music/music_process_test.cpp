// Music over the headless bridge of the real binary, started fresh with its
// own folders: the liked and recently played songs, the lyrics-in-the-pill
// setting with its event, the yt-dlp tool's status without the tool, and the
// descriptor limit the tool runs with.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "desktop/music/testing.h"
#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"
#include "framework/testing/descriptors.h"

namespace tobri::desktop {
namespace {

using namespace testing;
using nlohmann::json;

// Only the three text members are set, so tests that need artUrl or durationMs add them, and the
// bare form shows what the commands do when those are absent.
json song(const std::string& id, const std::string& title = "Song") {
  return {{"videoId", id}, {"title", title}, {"artist", "Artist"}};
}

// The payloads of `event` among the events the page got after `after`.
std::vector<json> events_of(const RunningApp& app, const PageCalls& page, const std::string& event,
                            uint64_t& after) {
  std::vector<json> seen;
  // The cursor moves past everything this poll brought, including events with other names. Those
  // are dropped here, and a later call with the same `after` won't return them. When the answer
  // has no `next`, the cursor stays where it was.
  const json polled = app.poll(page.secret(), after).json();
  after = polled.value("next", after);
  for (const json& e : polled["events"]) {
    if (e["event"] == event) seen.push_back(e["payload"]);
  }
  return seen;
}

// The page's next `count` events named `event`: a poll answers as soon as
// it has any, and the back end may emit the later ones after the command's
// answer.
std::vector<json> events_of(const RunningApp& app, const PageCalls& page, const std::string& event,
                            uint64_t& after, std::size_t count) {
  std::vector<json> seen;
  // Four polls at most, so a missing event ends in a short list rather than a hang, and callers
  // must check the size. One poll can bring several events, so the list may also be longer than
  // `count`.
  for (int polls = 0; polls < 4 && seen.size() < count; ++polls) {
    for (json& e : events_of(app, page, event, after)) seen.push_back(std::move(e));
  }
  return seen;
}

// The value of a call as the page got it, its members in the order sent.
std::string raw_value(const RunningApp& app, const PageCalls& page, const std::string& cmd,
                      const json& args = json::object()) {
  const auto answer = app.call(page.secret(), cmd, args);
  // A plain json object sorts its members by name, which would hide the order the app wrote them
  // in. ordered_json keeps that order, so tests can compare the whole text of a value.
  return nlohmann::ordered_json::parse(answer.body)["value"].dump();
}

// ASSERT_EQ needs a function returning void, and on failure it leaves only this helper: the test
// that called it goes on.
void listen(const PageCalls& page, const std::string& event, int handler) {
  ASSERT_EQ(page.invoke("plugin:event|listen", {{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", handler}})["ok"],
            true);
}

TEST(MusicLibraryOverTheBridge, LikesListsForgetsAndRefuses) {
  RunningApp app(kTestClockEnv);
  PageCalls page(app);
  EXPECT_EQ(page.value("music_favorites"), json::array());
  EXPECT_EQ(page.value("music_recents"), json::array());

  // The title has outer blanks and a line break on purpose: "  One\nTwo " must be stored as "One
  // Two". The plain http art address set below must come back as null.
  json liked = song("abc-EFG_i09", "  One\nTwo ");
  liked["artUrl"] = "http://plain/a.jpg";
  liked["durationMs"] = 215000;
  EXPECT_EQ(page.value("music_set_favorite", {{"track", liked}, {"liked", true}}), nullptr);
  // Liking the same song again must succeed and change nothing: the list read next still has one
  // entry.
  EXPECT_EQ(page.value("music_set_favorite", {{"track", liked}, {"liked", true}}), nullptr);
  const json list = page.value("music_favorites");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"].get<std::string>().size(), 26u);
  // The id and likedAt are copied from the answer, since the test can't know them beforehand. The
  // comparison still pins the other members and fails on an extra one.
  json expected = {{"id", list[0]["id"]}, {"videoId", "abc-EFG_i09"}, {"title", "One Two"}, {"artist", "Artist"},
                   {"artUrl", nullptr},   {"durationMs", 215000},      {"likedAt", list[0]["likedAt"]}};
  EXPECT_EQ(list[0], expected);
  EXPECT_EQ(raw_value(app, page, "music_favorites"),
            R"([{"id":")" + list[0]["id"].get<std::string>() +
                R"(","videoId":"abc-EFG_i09","title":"One Two","artist":"Artist","artUrl":null,"durationMs":215000,"likedAt":)" +
                list[0]["likedAt"].dump() + "}]");

  // The track is checked even when a like is being taken away: a three-character id is refused
  // with `liked` false, and so is a title that is blank once trimmed.
  EXPECT_EQ(page.error("music_set_favorite", {{"track", song("abc")}, {"liked", false}}),
            (json{{"kind", "invalidInput"}, {"message", "not a YouTube video id"}}));
  EXPECT_EQ(page.error("music_set_favorite", {{"track", song("abc-EFG_i09", "\t")}, {"liked", false}}),
            (json{{"kind", "invalidInput"}, {"message", "a song needs a title"}}));
  // Arguments of the wrong shape, such as a fractional durationMs or a missing `liked`, are
  // answered with a plain string. The refusals above come from the command's own rules and are
  // objects with a kind and a message.
  json fraction = song("abc-EFG_i09");
  fraction["durationMs"] = 1.5;
  EXPECT_TRUE(page.error("music_set_favorite", {{"track", fraction}, {"liked", true}}).is_string());
  EXPECT_TRUE(page.error("music_set_favorite", {{"track", song("abc-EFG_i09")}}).is_string());
  // This track has another title and no art or duration, yet it removes the like, so the entry is
  // found by its videoId alone.
  EXPECT_EQ(page.value("music_set_favorite", {{"track", song("abc-EFG_i09")}, {"liked", false}}), nullptr);
  EXPECT_EQ(page.value("music_favorites"), json::array());

  EXPECT_EQ(page.error("music_forget", {{"id", "01NOPE"}}),
            (json{{"kind", "notFound"}, {"message", "recent song 01NOPE not found"}}));
}

TEST(MusicLibraryOverTheBridge, TheLyricsInThePillSettingIsStoredAndAnnounced) {
  RunningApp app(kTestClockEnv);
  PageCalls page(app);
  listen(page, "music://tobri-lyrics", 7);
  // Both polls share this cursor, so the second sees only what came after the first. Comparing
  // with a list of exactly one event also catches an announcement sent twice.
  uint64_t after = 0;
  EXPECT_EQ(page.value("music_get_tobri_lyrics"), false);
  EXPECT_EQ(page.value("music_set_tobri_lyrics", {{"on", true}}), nullptr);
  EXPECT_EQ(page.value("music_get_tobri_lyrics"), true);
  EXPECT_EQ(events_of(app, page, "music://tobri-lyrics", after), std::vector<json>{json(true)});
  EXPECT_EQ(page.value("music_set_tobri_lyrics", {{"on", false}}), nullptr);
  EXPECT_EQ(events_of(app, page, "music://tobri-lyrics", after), std::vector<json>{json(false)});
  EXPECT_EQ(page.value("music_get_tobri_lyrics"), false);
  // The setting is false at this point, so a "yes" taken as true would show in the last read.
  // Refused calls must leave the stored value alone.
  EXPECT_TRUE(page.error("music_set_tobri_lyrics", {{"on", "yes"}}).is_string());
  EXPECT_TRUE(page.error("music_set_tobri_lyrics").is_string());
  EXPECT_EQ(page.value("music_get_tobri_lyrics"), false);
}

TEST(MusicToolOverTheBridge, AFreshStatusHasNoToolAndThePlayerWaitsForIt) {
  RunningApp app(kTestClockEnv);
  PageCalls page(app);
  EXPECT_EQ(raw_value(app, page, "music_status"),
            R"({"installed":null,"latest":null,"updateAvailable":false,"busy":null,"checkedAtMs":null})");
  // The blank after the last hex escape is needed: an escape takes in every hex digit that follows
  // it, so a letter from a to f placed there would change the character.
  const json not_installed = {{"kind", "invalidState"}, {"message", "Get YT Music in Settings \xe2\x86\x92 Media first."}};
  // The empty query and the id "abc" would be poor input even with the tool, but the answer is
  // still the one about installing, so the tool is looked for before the values are judged.
  EXPECT_EQ(page.error("music_search", {{"query", ""}}), not_installed);
  EXPECT_EQ(page.error("music_suggest", {{"query", "a"}}), not_installed);
  EXPECT_EQ(page.error("music_radio", {{"videoId", "abc"}}), not_installed);
  EXPECT_EQ(page.error("music_play", {{"track", song("abc")}}), not_installed);
  EXPECT_EQ(page.error("music_for_you"), not_installed);
  // A null `fresh` counts as not given. A value of the wrong type is refused as a string even
  // without the tool, so the argument types are read before the tool is looked for.
  EXPECT_EQ(page.error("music_for_you", {{"fresh", nullptr}}), not_installed);
  EXPECT_TRUE(page.error("music_for_you", {{"fresh", 1}}).is_string());
  EXPECT_TRUE(page.error("music_play", {{"track", song("abc")}, {"fresh", "yes"}}).is_string());
}

TEST(MusicToolOverTheBridge, InstallsFromTheReleaseHostAndTellsListeningPages) {
  // Declared before the app, so it is destroyed after it and the app has a server to talk to for
  // its whole life.
  music::testing::FakePeer github;
  music::testing::offer_release(github, "2025.10.22", music::testing::fake_tool("echo https://stream.example/a"));
  // The blanks and trailing slashes around the addresses are deliberate: the install below works
  // only if the app strips them before adding its own paths.
  RunningApp app({{"TOBRI_TEST_CLOCK", "1"},
                  {"TOBRI_GITHUB_API_URL", " " + github.url() + "/ "},
                  {"TOBRI_GITHUB_URL", github.url() + "//"}});
  PageCalls page(app);
  listen(page, "music://status", 4);
  uint64_t after = 0;
  const json installed = page.value("music_install");
  EXPECT_EQ(installed["installed"], "2025.10.22");
  EXPECT_EQ(installed["latest"], "2025.10.22");
  // Two events are expected, one when the install begins and one when it is done. The second may
  // come after the command's answer, hence the overload that polls for a count.
  const auto events = events_of(app, page, "music://status", after, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["busy"], "installing");
  EXPECT_EQ(events[1]["busy"], nullptr);
  EXPECT_EQ(events[1]["installed"], "2025.10.22");
  EXPECT_TRUE(std::filesystem::is_regular_file(app.folders().data_dir() / "tools" / "yt-dlp"));
  // The status asked for later must equal the install's answer in full, the time of the check
  // included.
  EXPECT_EQ(page.value("music_status"), installed);

  // Removing takes away the whole tools folder, not just the program in it. An update afterwards
  // is refused rather than treated as an install.
  EXPECT_EQ(page.value("music_remove")["installed"], nullptr);
  EXPECT_FALSE(std::filesystem::exists(app.folders().data_dir() / "tools"));
  EXPECT_EQ(page.error("music_update"),
            (json{{"kind", "invalidState"}, {"message", "Get YT Music in Settings \xe2\x86\x92 Media first."}}));
}

// A quit while a play waits on a yt-dlp run that never ends: the run is
// killed with its group, and the app ends within the quit's bound once the
// watchdog's 1.5 s have passed on the test clock (the run's own limit is
// far beyond).
// Whether `done` holds within a generous bound, polling.
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The condition is tried before the deadline is looked at, so it runs at least once. The time is
  // real time, not the app's test clock.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(MusicPlayerOverTheBridge, AQuitEndsAToolRunThatNeverEnds) {
  RunningApp app(kTestClockEnv);
  PageCalls page(app);
  const std::filesystem::path started = app.folders().root() / "tool-pid";
  // The tool writes its pid to a .tmp file and renames it, so once `started` exists its content is
  // complete and can be parsed. The exec lets sleep take over the shell's pid, so the recorded
  // number is that of the process that must die.
  music::testing::write_tool(app.folders().data_dir() / "tools",
                             music::testing::fake_tool("echo $$ > '" + started.string() + ".tmp'; mv '" +
                                                       started.string() + ".tmp' '" + started.string() +
                                                       "'; exec sleep 600"));
  HttpAnswer answer;
  // The play doesn't answer while the tool sleeps, so it is called from a second thread. That
  // thread writes `answer`, which may be read only after the join.
  std::thread caller([&] { answer = app.call(page.secret(), "music_play", {{"track", song("abc-EFG_i09")}}); });
  const bool ran = eventually([&] { return std::filesystem::exists(started); });
  if (ran) {
    app.process().signal(SIGINT);
    EXPECT_TRUE(pass_quit_watchdog(app.process(), app.bridge())) << app.process().output();
  }
  const std::optional<int> exited = app.process().wait(std::chrono::seconds(10));
  // An app that didn't end in time is killed so that the pending call returns and the join can't
  // hang. The join has to come before the first ASSERT: leaving the test with a joinable
  // std::thread would terminate the whole test program.
  if (!exited) app.process().signal(SIGKILL);
  caller.join();
  ASSERT_TRUE(ran) << answer.body << app.process().output();
  EXPECT_EQ(exited, 0) << app.process().output();
  const pid_t tool = std::stoi(read_file(started));
  // Signal 0 delivers nothing and only asks whether the pid exists. A killed process keeps its pid
  // until it is reaped, so the question is repeated for a while. A tool that survives is killed
  // below so that it doesn't sleep on for ten minutes.
  EXPECT_TRUE(eventually([&] { return ::kill(tool, 0) != 0; })) << "the tool still runs";
  if (::kill(tool, 0) == 0) ::kill(tool, SIGKILL);
}

// The app raises its own soft descriptor limit, but the tool runs with the
// one the app was started with: a program that watches its descriptors with
// select() fails past 1,024.
TEST(MusicPlayerOverTheBridge, TheToolRunsWithTheDescriptorLimitTheAppStartedWith) {
  // The app has to be started while the low limit is in force but live on after that block, so it
  // is built in place inside an optional.
  std::optional<RunningApp> started;
  rlim_t start = 0;
  rlim_t hard = 0;
  {
    const fw::testing::LowStartLimit low;
    ASSERT_NE(low.soft(), 0u) << "the soft descriptor limit could not be lowered";
    start = low.soft();
    hard = low.hard();
    started.emplace(kTestClockEnv);
  }
  RunningApp& app = *started;
  PageCalls page(app);
  const std::filesystem::path limits = app.folders().root() / "tool-limits";
  // The tool copies the limits of its own shell from /proc before it prints an address, so the
  // file shows what the app handed down to its child.
  music::testing::write_tool(app.folders().data_dir() / "tools",
                             music::testing::fake_tool("cat /proc/$$/limits > '" + limits.string() + "'\n" +
                                                       "echo 'https://rr1.googlevideo.com/videoplayback?expire=1900000000&id=1'"));
  const json played = page.value("music_play", {{"track", song("abc-EFG_i09")}});
  EXPECT_EQ(played["url"], "https://rr1.googlevideo.com/videoplayback?expire=1900000000&id=1");
  EXPECT_EQ(fw::testing::soft_descriptor_limit_in(read_file(limits)), start) << read_file(limits);
  // The app itself runs with the raised one.
  const std::string own = read_file("/proc/" + std::to_string(app.process().pid()) + "/limits");
  EXPECT_EQ(fw::testing::soft_descriptor_limit_in(own), hard) << own;
}

// The player against fakes of the release host, YT Music and LRCLIB: the
// tool installed, a search, a play with its expiry recorded in the recent
// list, and timed lyrics.
TEST(MusicPlayerOverTheBridge, SearchesPlaysAndShowsLyricsAgainstTheFakes) {
  const std::string id = "abc-EFG_i09";
  music::testing::FakePeer github;
  music::testing::offer_release(github, "2025.10.22",
                                music::testing::fake_tool("echo 'https://rr1.googlevideo.com/videoplayback?expire=1900000000&id=1'"));
  music::testing::FakePeer ytmusic;
  const json row = {{"musicResponsiveListItemRenderer",
                     {{"playlistItemData", {{"videoId", id}}},
                      {"flexColumns",
                       {{{"musicResponsiveListItemFlexColumnRenderer", {{"text", {{"runs", {{{"text", "One"}}}}}}}}},
                        {{"musicResponsiveListItemFlexColumnRenderer",
                          {{"text", {{"runs", {{{"text", "Song \xe2\x80\xa2 Artist \xe2\x80\xa2 3:45"}}}}}}}}}}}}}};
  ytmusic.set("/youtubei/v1/search", 200,
              json{{"contents",
                    {{"tabbedSearchResultsRenderer",
                      {{"tabs",
                        {{{"tabRenderer",
                           {{"content", {{"sectionListRenderer", {{"contents", {{{"musicShelfRenderer", {{"contents", {row}}}}}}}}}}}}}}}}}}}}}
                  .dump());
  music::testing::FakePeer lrclib;
  lrclib.set("/api/get", 200, R"({"syncedLyrics":"[00:01.50]Hello\n[00:03.00]World","instrumental":false})");
  RunningApp app({{"TOBRI_TEST_CLOCK", "1"},
                  {"TOBRI_GITHUB_API_URL", github.url()},
                  {"TOBRI_GITHUB_URL", github.url()},
                  {"TOBRI_YTMUSIC_URL", ytmusic.url()},
                  {"TOBRI_LRCLIB_URL", lrclib.url()}});
  PageCalls page(app);
  ASSERT_EQ(page.value("music_install")["installed"], "2025.10.22");

  const json found = page.value("music_search", {{"query", "one"}});
  // The length "3:45" is 3 * 60 + 45 = 225 seconds, given as 225000 ms. The row has no thumbnail,
  // so artUrl is null.
  EXPECT_EQ(raw_value(app, page, "music_search", {{"query", "one"}}),
            R"({"playlist":null,"tracks":[{"videoId":")" + id + R"(","title":"One","artist":"Artist","artUrl":null,"durationMs":225000}]})");
  ASSERT_EQ(found["tracks"].size(), 1u);
  const json track = found["tracks"][0];

  // The expiry is read from the address itself: expire=1900000000 is in seconds and becomes
  // 1900000000000 ms.
  EXPECT_EQ(raw_value(app, page, "music_play", {{"track", track}}),
            R"({"url":"https://rr1.googlevideo.com/videoplayback?expire=1900000000&id=1","expiresAtMs":1900000000000})");
  const json recents = page.value("music_recents");
  ASSERT_EQ(recents.size(), 1u);
  EXPECT_EQ(recents[0]["videoId"], id);
  EXPECT_EQ(recents[0]["durationMs"], 225000);

  // The time tags become milliseconds, so [00:01.50] is 1500. The service's answer has no plain
  // text, which is passed on as null.
  EXPECT_EQ(raw_value(app, page, "music_lyrics", {{"track", track}}),
            R"({"synced":[{"atMs":1500,"text":"Hello"},{"atMs":3000,"text":"World"}],"plain":null,"instrumental":false})");
  // The length is sent in whole seconds, 225000 / 1000 = 225.
  EXPECT_EQ(lrclib.requests().back().target, "/api/get?track_name=One&artist_name=Artist&duration=225");
  EXPECT_EQ(page.error("music_lyrics", {{"track", song("abc")}}),
            (json{{"kind", "invalidState"}, {"message", "That isn't a YT Music song."}}));
}

}  // namespace
}  // namespace tobri::desktop
