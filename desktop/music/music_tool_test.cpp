// The yt-dlp tool in the app: its status and version rules, the runner and
// the stream lookup against fake tools (scripts), and the install, update,
// check and removal against a fake release host on 127.0.0.1, with the
// events they send and every refusal text. Time runs on a test clock.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/digest.h"
#include "desktop/music/release.h"
#include "desktop/music/testing.h"
#include "desktop/testing/bad_files.h"
#include "desktop/music/tool.h"
#include "desktop/music/ytdlp.h"
#include "desktop/testing/core_app.h"

namespace tobri::desktop::music {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakePeer;
using testing::fake_tool;
using testing::offer_release;
using testing::write_tool;

// The text of a run or download, or its failure marked as such.
std::string got(const Expected<std::string, std::string>& r) { return r ? *r : "failed: " + r.error(); }

// The fixture points all four peer addresses at one fake host, so requests for the release and for
// the files land in the same record and can be counted by path. Time comes from a clock that moves
// only when a test advances it, and status events pile up in a list until a test takes them.
class MusicToolTest : public desktop::testing::CoreApp {
 protected:
  // The app has to be open first, since the music state is built from its handle and core. The
  // listener goes in before any test body runs, so the first operation's events are caught too.
  void SetUp() override {
    open_app(time_);
    Peers peers{peer_.url(), peer_.url(), peer_.url(), peer_.url()};
    music_ = std::make_shared<MusicState>(app_->handle(), core_, env_.dir() / "data" / "tools", peers);
    app_->handle().listen("music://status", [this](const Json& payload) {
      // The lock lets the handler append from whichever thread sends the event while the test's
      // own thread reads the list.
      std::lock_guard lock(mutex_);
      events_.push_back(payload);
    });
  }
  fs::path tools() const { return music_->tools_dir; }
  // The "busy" member of every status event so far, then forgets them.
  std::vector<Json> busy_events() {
    std::lock_guard lock(mutex_);
    std::vector<Json> busy;
    for (const Json& e : events_) busy.push_back(e["busy"]);
    // Clearing under the same lock means an event is returned by one call only, so a test can
    // compare the events of one step without those of the steps before it.
    events_.clear();
    return busy;
  }
  // Comparing the dumped JSON checks the order of the members and the nulls as well as the values.
  std::string status_text() { return status_json(ytdlp_status(*music_)).dump(); }

  std::shared_ptr<fw::TestTime> time_ = std::make_shared<fw::TestTime>(kStart);
  FakePeer peer_;
  std::shared_ptr<MusicState> music_;
  std::mutex mutex_;
  std::vector<Json> events_;
};

TEST(VersionRules, ValidNewerAndNumbers) {
  // 4294967295 is the largest 32-bit unsigned number and still a valid part; the invalid list
  // holds 4294967296, one past it.
  for (const char* valid : {"2025.10.22", "1", "+1.2", "4294967295", "2025.10.22.1"}) EXPECT_TRUE(is_valid_version(valid)) << valid;
  for (const char* invalid : {"", "v2025.1", "1..2", ".1", "1.", "1-2", "1 2", "4294967296",
                              "1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1"}) {
    EXPECT_FALSE(is_valid_version(invalid)) << invalid;
  }
  // Parts are compared as numbers: 10 beats 9 here, although as text "10" would sort before "9".
  EXPECT_TRUE(is_newer_version("2025.10.22", "2025.9.30"));
  // When the shared parts are equal, the longer version is the newer one, and the next check asks
  // the same pair the other way round.
  EXPECT_TRUE(is_newer_version("2025.10.22.1", "2025.10.22"));
  EXPECT_FALSE(is_newer_version("2025.10.22", "2025.10.22.1"));
  EXPECT_FALSE(is_newer_version("2025.10.22", "2025.10.22"));
  // A part that is no number is skipped and does not end the reading, so the 3 after "x" is still
  // found, with its plus sign dropped.
  EXPECT_EQ(version_numbers("1.x.+3"), (std::vector<uint32_t>{1, 3}));
}

TEST_F(MusicToolTest, TheStatusReadsTheInstalledVersion) {
  EXPECT_EQ(status_text(), R"({"installed":null,"latest":null,"updateAvailable":false,"busy":null,"checkedAtMs":null})");
  // With a tool present the version is never null in these cases: a missing or invalid version
  // file gives "unknown", which is a different state from not installed.
  struct Case {
    const char* version_file;  // nullptr: none
    const char* installed;
  };
  // The file is read whole: white space of any length goes around the version.
  const std::string padded = std::string(300, ' ') + "2025.9.30\n";
  for (const Case& c : {Case{nullptr, "unknown"}, Case{"2025.9.30\r\n", "2025.9.30"}, Case{"v2025.9.30", "unknown"},
                        Case{"1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1", "unknown"}, Case{"\xff", "unknown"},
                        Case{padded.c_str(), "2025.9.30"}}) {
    // The folder is cleared on each round so that a version file written for one case cannot be
    // read in the next.
    fs::remove_all(tools());
    write_tool(tools(), fake_tool("exit 0"), "");
    if (c.version_file) std::ofstream(tools() / "yt-dlp.version") << c.version_file;
    EXPECT_EQ(installed_ytdlp_version(*music_), c.installed) << (c.version_file ? c.version_file : "(none)");
  }
  // A version file that cannot be read (a FIFO is not waited on, a file
  // past the limit not read) counts as empty.
  for (const desktop::testing::BadForm form : desktop::testing::kBadForms) {
    desktop::testing::make_bad_file(tools() / "yt-dlp.version", form, kMaxVersionFileBytes, ' ');
    EXPECT_EQ(installed_ytdlp_version(*music_), "unknown") << desktop::testing::bad_form_name(form);
  }
  // The last bad form must go before the writes below. Opening a FIFO for writing, for example,
  // would wait for a reader.
  fs::remove(tools() / "yt-dlp.version");
  {
    // The latest release is set by hand under its lock, so the status has something to compare
    // with and no request is needed.
    std::lock_guard lock(music_->release_mutex);
    music_->release.latest = "2025.10.22";
  }
  EXPECT_TRUE(ytdlp_status(*music_).update_available);  // unknown is always replaced
  std::ofstream(tools() / "yt-dlp.version") << "2025.10.22.1";
  // The installed version is ahead of the release here, and an older release is not offered as an
  // update.
  EXPECT_FALSE(ytdlp_status(*music_).update_available);
  std::ofstream(tools() / "yt-dlp.version") << "2025.9.30";
  EXPECT_TRUE(ytdlp_status(*music_).update_available);
  fs::remove_all(tools());
  fs::create_directories(tools() / "yt-dlp");  // a folder is no tool
  EXPECT_EQ(installed_ytdlp_version(*music_), std::nullopt);
  // The latest release is still set at this point, so it is the absence of a tool that turns the
  // offer off.
  EXPECT_FALSE(ytdlp_status(*music_).update_available);
}

TEST_F(MusicToolTest, TheStreamLookupRunsTheToolWithItsArgumentsAndMapsItsErrors) {
  EXPECT_EQ(resolve_stream_url(*music_, "abc-EFG_i09").error(), kNotInstalled);
  const fs::path args_file = env_.dir() / "args";
  // The fake tool first writes its arguments to a file, one per line, and then prints four lines:
  // a warning, a plain http address, an https address with blanks around it, and a second https
  // address. The answer must be the first https line, trimmed, so the two lines before it are
  // passed over and the one after it is ignored.
  write_tool(tools(), fake_tool("printf '%s\\n' \"$@\" > '" + args_file.string() +
                                "'\necho 'WARNING: something'\necho 'http://plain/x'\necho '  https://a.example/s?x=1  '\n"
                                "echo 'https://b.example/'"));
  EXPECT_EQ(got(resolve_stream_url(*music_, "abc-EFG_i09")), "https://a.example/s?x=1");
  std::ifstream in(args_file);
  std::string args((std::istreambuf_iterator<char>(in)), {});
  // The whole list is compared, so adding, dropping or moving an argument in the lookup means
  // changing this text as well.
  EXPECT_EQ(args,
            "--ignore-config\n--no-update\n--no-warnings\n--no-cache-dir\n--js-runtimes\ndeno\n--js-runtimes\nnode\n"
            "--no-playlist\n-f\nbestaudio[ext=m4a]/bestaudio\n--get-url\nhttps://music.youtube.com/watch?v=abc-EFG_i09\n");

  struct Case {
    std::string script;
    std::string answer;
  };
  // The first three tools exit with 0 but print no usable https line, and share one answer. The
  // next three fail, and what they wrote to the error output picks the answer. The last one is
  // ended by a signal and so has no exit code of its own; it gets the general answer.
  const Case cases[] = {
      {"echo 'http://only/plain'", "YT Music didn't give a stream for this song."},
      {"exit 0", "YT Music didn't give a stream for this song."},
      {"printf 'https://x\\377\\n'", "YT Music didn't give a stream for this song."},  // not UTF-8
      {"echo 'ERROR: Sign In To Confirm Your Age' >&2; exit 1", "This song is age-restricted and can't be played here."},
      {"echo 'ERROR: Video unavailable' >&2; exit 2", "This song isn't available."},
      {"echo 'ERROR: boom' >&2; exit 1", "Couldn't play this song. Try again in a moment."},
      {"kill -9 $$", "Couldn't play this song. Try again in a moment."},
  };
  for (const Case& c : cases) {
    write_tool(tools(), fake_tool(c.script));
    auto url = resolve_stream_url(*music_, "abc-EFG_i09");
    ASSERT_FALSE(url) << c.script;
    EXPECT_EQ(url.error(), c.answer) << c.script;
  }
  // The file exists, so this is not the "not installed" case. Without execute permission it cannot
  // be started at all, and that has its own answer, apart from a tool that runs and fails.
  write_tool(tools(), "not a program");
  ::chmod((tools() / "yt-dlp").c_str(), 0644);
  EXPECT_EQ(resolve_stream_url(*music_, "abc-EFG_i09").error(),
            "YT Music isn't set up properly. Reinstall it in Settings \xe2\x86\x92 Media.");
}

TEST_F(MusicToolTest, AToolThatHangsIsKilledAfterFortySecondsOnTheAppsClockAndARemovalWaitsForIt) {
  // The tool creates this file once it runs. Waiting for it makes sure the removal starts, and the
  // clock moves, only while the tool is really running.
  const fs::path started = env_.dir() / "started";
  // The background sleep inherits the tool's output. A lookup that ended only the shell and then
  // read the output to its end would hang for ten minutes.
  write_tool(tools(), fake_tool("touch '" + started.string() + "'\nsleep 600 &\nsleep 600"));
  auto lookup = std::async(std::launch::async, [&] { return resolve_stream_url(*music_, "abc-EFG_i09"); });
  while (!fs::exists(started)) std::this_thread::sleep_for(10ms);
  // The removal runs on a thread of its own because it is expected to block until the lookup is
  // done with the tool.
  auto removal = std::async(std::launch::async, [&] { return remove_command(*music_); });
  time_->advance(40'000ms);  // exactly 40 s does not kill
  // The 200 ms are real time, given to the runner so that a kill at exactly 40 s would show up.
  // The removal must still be waiting as well.
  EXPECT_EQ(lookup.wait_for(200ms), std::future_status::timeout);
  EXPECT_EQ(removal.wait_for(0ms), std::future_status::timeout);
  time_->advance(1ms);
  // One more millisecond on the test clock passes the limit. The lookup then ends with the timeout
  // text, which frees the removal to delete the folder.
  EXPECT_EQ(lookup.get().error(), "YT Music took too long to answer. Try again.");
  ASSERT_TRUE(removal.get());
  EXPECT_FALSE(fs::exists(tools()));
}

TEST_F(MusicToolTest, InstallsTheCheckedToolAndRecordsTheRelease) {
  const std::string tool = fake_tool("echo 'https://stream.example/a?expire=1'");
  // The hash list has one usable line, the last. The first names another file, and the second
  // names the right one but its hash has 63 characters, so the search has to go on past it. The
  // last line has a hash in capitals, two stars before the name and a carriage return at its end,
  // all of which must be accepted.
  offer_release(peer_, "2025.10.22", tool,
                "0000 yt-dlp.exe\n" + std::string(63, 'a') + "  yt-dlp_linux\r\n" + [&] {
                  std::string upper = *core::sha256_hex(tool);
                  for (char& c : upper) c = static_cast<char>(std::toupper(c));
                  return upper;
                }() + " **yt-dlp_linux\r\n");
  auto installed = install_command(*music_);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(status_json(*installed).dump(),
            R"({"installed":"2025.10.22","latest":"2025.10.22","updateAvailable":false,"busy":null,"checkedAtMs":)" +
                std::to_string(time_->now_ms()) + "}");
  EXPECT_EQ(busy_events(), (std::vector<Json>{"installing", nullptr}));
  struct stat st {};
  ASSERT_EQ(::stat((tools() / "yt-dlp").c_str(), &st), 0);
  // The exact mode is expected whatever the umask of the test run, because the writer sets the
  // mode again after creating the file.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(desktop::testing::CoreApp::kStart, kStart);
  // Running the lookup proves that the stored file is the offered tool and that it can be started.
  EXPECT_EQ(got(resolve_stream_url(*music_, "abc-EFG_i09")), "https://stream.example/a?expire=1");
  // The download is written under this name and then renamed, so after a good install nothing is
  // left under it.
  EXPECT_FALSE(fs::exists(tools() / "yt-dlp.part"));
  const auto seen = peer_.requests();
  // Stops the test here if no request was made, since the next lines read the first one.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].headers.at("Accept"), "application/vnd.github+json");
  EXPECT_EQ(seen[0].headers.at("User-Agent"), "TobriGaldrum/0.2.2");

  // Installed: a second install asks nothing and sends nothing.
  const std::size_t asked = peer_.requests().size();
  ASSERT_TRUE(install_command(*music_));
  EXPECT_EQ(peer_.requests().size(), asked);
  EXPECT_TRUE(busy_events().empty());
}

TEST_F(MusicToolTest, AFailedInstallSaysWhyAndLeavesNothing) {
  const std::string tool = fake_tool("exit 0");
  const std::string base = peer_.url();
  // Each case lays out a complete release and then breaks one thing in it, so what an earlier case
  // changed on the shared host does not decide a later one.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string answer;
  };
  const std::string unreachable(kUnreachable);
  const Case cases[] = {
      {"rate limited", [&] { offer_release(peer_, "2025.10.22", tool); peer_.set("/repos/yt-dlp/yt-dlp/releases/latest", 403, "{}"); },
       unreachable},
      {"no hash list", [&] {
         offer_release(peer_, "2025.10.22", tool);
         peer_.set("/repos/yt-dlp/yt-dlp/releases/latest", 200,
                   R"({"tag_name":"2025.10.22","assets":[{"name":"yt-dlp_linux","browser_download_url":")" + base +
                       R"(/dl/yt-dlp_linux"}]})");
       }, unreachable},
      {"tool elsewhere", [&] {
         // The first asset with the tool's name lies on another host, and a second one of the same
         // name has a good address. The install must still fail, because the first match by name
         // decides.
         offer_release(peer_, "2025.10.22", tool);
         peer_.set("/repos/yt-dlp/yt-dlp/releases/latest", 200,
                   R"({"tag_name":"2025.10.22","assets":[{"name":"yt-dlp_linux","browser_download_url":"https://elsewhere.example/x"},)"
                   R"({"name":"yt-dlp_linux","browser_download_url":")" + base + R"(/dl/yt-dlp_linux"},)"
                   R"({"name":"SHA2-256SUMS","browser_download_url":")" + base + R"(/dl/SHA2-256SUMS"}]})");
       }, unreachable},
      {"bad tag", [&] { offer_release(peer_, "v2025.10.22", tool); }, unreachable},
      {"not JSON", [&] { offer_release(peer_, "2025.10.22", tool); peer_.set("/repos/yt-dlp/yt-dlp/releases/latest", 200, "{"); },
       unreachable},
      {"short hash", [&] { offer_release(peer_, "2025.10.22", tool, std::string(63, 'a') + " yt-dlp_linux\n"); }, unreachable},
      {"long hash", [&] { offer_release(peer_, "2025.10.22", tool, std::string(65, 'a') + " yt-dlp_linux\n"); }, unreachable},
      {"hash list not UTF-8", [&] { offer_release(peer_, "2025.10.22", tool, "\xff\n"); }, unreachable},
      {"tool missing", [&] { offer_release(peer_, "2025.10.22", tool); peer_.set("/dl/yt-dlp_linux", 404, ""); }, unreachable},
      {"other bytes", [&] { offer_release(peer_, "2025.10.22", tool); peer_.set("/dl/yt-dlp_linux", 200, tool + " "); },
       "The download didn't match its published hash, so it wasn't used."},
  };
  for (const Case& c : cases) {
    c.arrange();
    auto installed = install_command(*music_);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error(), c.answer) << c.name;
    EXPECT_FALSE(fs::exists(tools() / "yt-dlp")) << c.name;
    EXPECT_EQ(busy_events(), (std::vector<Json>{"installing", nullptr})) << c.name;
    // The latest release is recorded only at the end of a good install, so even the case that
    // fails at the hash check leaves it empty.
    EXPECT_EQ(ytdlp_status(*music_).latest, std::nullopt) << c.name;
  }
  // The tools folder cannot be made: a file stands in its place.
  offer_release(peer_, "2025.10.22", tool);
  fs::create_directories(tools().parent_path());
  // The downloads and the hash check succeed here. The failure comes from creating the folder
  // where a plain file stands, so the answer speaks of the disk and not of the network.
  std::ofstream(tools()) << "x";
  EXPECT_EQ(install_command(*music_).error(), "Couldn't save yt-dlp to disk.");
}

TEST_F(MusicToolTest, DownloadsStopAtTheirLimit) {
  // One body is exactly as long as the limit and the other one byte longer. Ten bytes pass; eleven
  // are refused as a whole, not cut to ten.
  peer_.set("/dl/ten", 200, std::string(10, 'x'));
  peer_.set("/dl/eleven", 200, std::string(11, 'x'));
  EXPECT_EQ(got(download_release_file(*music_, peer_.url("/dl/ten"), 10)), std::string(10, 'x'));
  EXPECT_EQ(download_release_file(*music_, peer_.url("/dl/eleven"), 10).error(), kUnreachable);
}

TEST_F(MusicToolTest, UpdatesChecksAndRemoves) {
  // Without a tool the update is refused before anything is asked of the host, as the empty
  // request list shows.
  EXPECT_EQ(update_ytdlp(*music_).error(), kNotInstalled);
  EXPECT_TRUE(peer_.requests().empty());

  // Same version: checked, nothing installed, one event.
  const std::string old_tool = fake_tool("echo old");
  write_tool(tools(), old_tool, "2025.10.22");
  const std::string new_tool = fake_tool("echo new");
  offer_release(peer_, "2025.10.22", new_tool);
  auto same = update_ytdlp(*music_);
  ASSERT_TRUE(same);
  // Even when nothing is installed, one event with a null "busy" goes out, so listeners hear of
  // the new check time.
  EXPECT_EQ(busy_events(), std::vector<Json>{nullptr});
  EXPECT_EQ(peer_.count("/dl/"), 0u);

  // Unknown version: always replaced, even by the same version.
  fs::remove(tools() / "yt-dlp.version");
  ASSERT_TRUE(update_ytdlp(*music_));
  EXPECT_EQ(busy_events(), (std::vector<Json>{"updating", nullptr}));
  EXPECT_EQ(installed_ytdlp_version(*music_), "2025.10.22");

  // A newer release.
  offer_release(peer_, "2025.11.1", fake_tool("echo newer"));
  auto newer = update_ytdlp(*music_);
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->installed, "2025.11.1");

  // The check: cached for ten minutes unless forced.
  const std::size_t before = peer_.count("/repos/");
  // The install just done recorded its own check time, so this unforced check is answered without
  // a request.
  ASSERT_TRUE(check_ytdlp_update(*music_, false));
  EXPECT_EQ(peer_.count("/repos/"), before);
  ASSERT_TRUE(check_ytdlp_update(*music_, true));
  EXPECT_EQ(peer_.count("/repos/"), before + 1);
  // The forced check restarted the ten minutes. At 599,999 ms the answer still comes from the
  // cache, and at 600,000 ms the host is asked again.
  time_->advance(599'999ms);
  ASSERT_TRUE(check_ytdlp_update(*music_, false));
  EXPECT_EQ(peer_.count("/repos/"), before + 1);
  time_->advance(1ms);
  ASSERT_TRUE(check_ytdlp_update(*music_, false));
  EXPECT_EQ(peer_.count("/repos/"), before + 2);
  peer_.set("/repos/yt-dlp/yt-dlp/releases/latest", 500, "{}");
  EXPECT_EQ(check_ytdlp_update(*music_, true).error(), kUnreachable);
  // Drops the events of the updates and checks so that the removal's own event can be compared
  // alone.
  busy_events();

  // Removal: the folder and the stream cache go; the release seen stays.
  {
    // A stream is put in the cache by hand so that the removal has something to clear.
    std::lock_guard lock(music_->streams_mutex);
    music_->streams["abc-EFG_i09"] = CachedStream{"https://x", 1};
  }
  auto removed = remove_command(*music_);
  ASSERT_TRUE(removed);
  EXPECT_FALSE(fs::exists(tools()));
  EXPECT_EQ(removed->installed, std::nullopt);
  EXPECT_EQ(removed->latest, "2025.11.1");
  EXPECT_FALSE(removed->update_available);
  EXPECT_TRUE(music_->streams.empty());
  EXPECT_EQ(busy_events(), std::vector<Json>{nullptr});
  ASSERT_TRUE(remove_command(*music_));  // nothing to remove: fine, and announced
  EXPECT_EQ(busy_events(), std::vector<Json>{nullptr});
}

}  // namespace
}  // namespace tobri::desktop::music
