// The built app as a real process over files that are not what they should
// be: for each bad form (a folder, a FIFO, a file no one can read, an empty
// file, one past its limit, a dangling link), every file the app reads at
// start or right after it (the agent key, the account token, the yt-dlp
// version file, the custom sound, the autostart entry), the user's folder
// list that an export reads, and the log file it writes, takes that form at
// once. The app starts all the same, answers its commands, replaces, ignores
// or says what it did with each file as that file's rules say, and ends on
// SIGINT.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "desktop/testing/bad_files.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using nlohmann::json;

// Each file, with the limit past which the app does not read it.
constexpr std::size_t kAgentKeyBytes = 32;
constexpr std::size_t kAccountTokenLimit = 4096;
constexpr std::size_t kVersionFileLimit = 64 * 1024;
constexpr std::size_t kAutostartEntryLimit = 64 * 1024;
constexpr std::size_t kUserDirsLimit = 64 * 1024;
constexpr std::size_t kLogFileLimit = 40000;

bool is_regular_file_itself(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

class BadFilesAtStart : public ::testing::TestWithParam<BadForm> {};

TEST_P(BadFilesAtStart, TheAppStartsServesAndReplacesOrIgnoresEachFile) {
  const BadForm form = GetParam();
  UserFolders folders;
  const fs::path data = folders.data_dir();
  const fs::path key = data / "agent-key";
  const fs::path token = data / "account-token";
  const fs::path tools = data / "tools";
  const fs::path entry = folders.config_dir() / "autostart" / "tobri-galdrum.desktop";
  make_bad_file(key, form, kAgentKeyBytes, 'k');
  make_bad_file(token, form, kAccountTokenLimit, 't');
  fs::create_directories(tools);
  std::ofstream(tools / "yt-dlp") << "#!/bin/sh\nexit 0\n";
  fs::permissions(tools / "yt-dlp", fs::perms::owner_all);
  make_bad_file(tools / "yt-dlp.version", form, kVersionFileLimit, ' ');
  // Playing the custom sound reads no more than 30 s of audio, whatever the
  // file's length: no form is too long for it.
  if (form != BadForm::TooLong) make_bad_file(data / "sounds" / "custom.wav", form);
  make_bad_file(entry, form, kAutostartEntryLimit, ' ');
  make_bad_file(folders.config_dir() / "user-dirs.dirs", form, kUserDirsLimit, ' ');
  // The log file is written, never read: a link to the process's own memory
  // is no place to write lines to, so that form is left out for it.
  if (form != BadForm::Unreadable) make_bad_file(folders.log_file(), form, kLogFileLimit, 'l');

  // The relay and the marketplace reach nothing.
  AppProcess app(folders, {}, {{"TOBRI_API_URL", "http://127.0.0.1:9"}, {"TOBRI_MARKET_URL", "http://127.0.0.1:9"}});
  const auto bridge = wait_for_bridge(folders, app);
  ASSERT_TRUE(bridge) << app.output() << app.errors();
  ASSERT_TRUE(wait_for_set_up(*bridge, app))
      << "exit " << app.wait(std::chrono::milliseconds(0)).value_or(-1) << "\n" << app.output() << app.errors();

  // yt-dlp.version: what cannot be read counts as empty, so the tool's
  // version is unknown.
  const json music = call_main(*bridge, "music_status");
  EXPECT_EQ(music["value"]["installed"], "unknown") << music.dump();

  // sounds/custom.wav: the preview plays nothing and answers null.
  const json preview = call_main(*bridge, "timer_preview_sound", {{"sound", "custom"}, {"volume", 70}});
  EXPECT_EQ(preview, (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(control_call(*bridge, "GET", "/control/sounds").json()["sounds"], json::array());

  // account-token: no usable token is no token; the relay, switched on,
  // reports signed out, and says which file it ignored when one was there.
  const json saved = call_main(*bridge, "agents_set_settings", {{"settings", {{"cloud", true}}}});
  EXPECT_EQ(saved["ok"], true) << saved.dump();
  json status;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    status = call_main(*bridge, "agents_status")["value"];
    if (status.value("cloud", "") == "signedOut") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  EXPECT_EQ(status.value("cloud", ""), "signedOut") << status.dump();
  const bool token_ignored = form == BadForm::Folder || form == BadForm::Fifo || form == BadForm::Unreadable ||
                             form == BadForm::TooLong;
  EXPECT_EQ(app.output().find("ignoring the account token in " + token.string()) != std::string::npos, token_ignored)
      << app.output();

  // agent-key: a new key replaces what was there; a folder cannot be
  // replaced, which is said, and the new key serves this run.
  if (form == BadForm::Folder) {
    EXPECT_TRUE(fs::is_directory(key));
    EXPECT_NE(app.output().find("[tobri_desktop_lib::agents::seal][WARN] could not save the agent key: "),
              std::string::npos)
        << app.output();
  } else {
    EXPECT_TRUE(is_regular_file_itself(key));
    EXPECT_EQ(fs::file_size(key), kAgentKeyBytes);
    EXPECT_EQ(app.output().find("could not save the agent key"), std::string::npos) << app.output();
  }

  // The autostart entry: a first start writes it anew over what was there,
  // and says so when it cannot.
  if (form == BadForm::Folder) {
    EXPECT_NE(app.output().find("could not enable start at login: "), std::string::npos) << app.output();
  } else {
    ASSERT_TRUE(is_regular_file_itself(entry));
    EXPECT_NE(read_file(entry).find("[Desktop Entry]\n"), std::string::npos);
  }

  // The log file: lines go to standard output all the same, and what cannot
  // be written to is said there.
  const bool log_refused = form == BadForm::Folder || form == BadForm::Fifo;
  EXPECT_EQ(app.output().find("could not open the log file " + folders.log_file().string() + ": ") !=
                std::string::npos,
            log_refused)
      << app.output();

  // user-dirs.dirs: what cannot be read names no folder, so an export goes
  // to ~/Downloads, and a FIFO no one writes to holds nothing up.
  const json exported = call_main(*bridge, "timer_export", {{"format", "csv"}, {"sinceMs", 0}});
  EXPECT_EQ(exported, (json{{"ok", true},
                            {"value", (fs::path(folders.environment().at("HOME")) / "Downloads" /
                                       "tobri-focus-sessions.csv").string()}}));

  // Still serving after all of it, and it ends when asked to.
  EXPECT_EQ(call_main(*bridge, "shell_get_state")["ok"], true);
  app.signal(SIGINT);
  EXPECT_EQ(app.wait(), 0) << app.output();
}

INSTANTIATE_TEST_SUITE_P(Forms, BadFilesAtStart, ::testing::ValuesIn(kBadForms),
                         [](const ::testing::TestParamInfo<BadForm>& info) {
                           return std::string(bad_form_name(info.param));
                         });

}  // namespace
}  // namespace tobri::desktop
