// The pure rules of the shell's services: shortcut labels, pop-up
// preferences as stored and as sent, settings sections, break states and
// the autostart entry's Exec quoting.
#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "desktop/shell/autostart.h"
#include "desktop/shell/break_overlay.h"
#include "desktop/shell/hotkey.h"
#include "desktop/shell/popups.h"
#include "desktop/shell/settings_window.h"

namespace tobri::desktop {
namespace {

// Checks the shell's rules by calling their functions directly, with no app running. Nearly every
// test walks a table of inputs and expected results, and a failing row prints its input and lets
// the remaining rows run. The tables hold the edge cases, so a changed rule should show up here as
// a changed row.
TEST(HotkeyLabel, EachPartIsShownAsTheUserReadsIt) {
  struct Case {
    const char* accelerator;
    const char* label;
  };
  // Each part between plus signs is translated by itself and nothing is merged, so four names for
  // the same key give Win four times. In the Key and Digit row both parts become empty, and
  // joining Alt, two empty parts and Space leaves three plus signs in a row.
  for (const Case& c : {
           Case{"Control+Alt+KeyN", "Ctrl+Alt+N"},
           Case{"Control+Alt+Backquote", "Ctrl+Alt+`"},
           Case{"CommandOrControl+Shift+Digit7", "Ctrl+Shift+7"},
           Case{"Super+Meta+Command+Cmd+F5", "Win+Win+Win+Win+F5"},
           Case{"Ctrl+Minus+Equal+BracketLeft+BracketRight", "Ctrl+-+=+[+]"},
           Case{"Alt+Backslash+Semicolon+Quote+Comma+Period+Slash", "Alt+\\+;+'+,+.+/"},
           Case{"Alt+Key+Digit+Space", "Alt+++Space"},  // the prefixes alone leave nothing
           Case{"control+keyn", "control+keyn"},              // exact and case-sensitive
       }) {
    EXPECT_EQ(format_hotkey_label(c.accelerator), c.label) << c.accelerator;
  }
}

TEST(Popups, StoredTextsReadWithDefaultsAndClampedSeconds) {
  struct Case {
    const char* stored;
    Popups read;
  };
  const Popups defaults;
  // The expected records list enabled, seconds, timer, media and plugins in that order. Compare 40
  // with 300: the first fits a byte and is clamped to 15, the second does not and costs the whole
  // record.
  for (const Case& c : {
           Case{R"({"media":true})", Popups{true, 5, true, true, true}},
           Case{R"({"seconds":0})", Popups{true, 2, true, false, true}},
           Case{R"({"seconds":40,"extra":[1,2]})", Popups{true, 15, true, false, true}},
           Case{R"( [false, 7] )", Popups{false, 7, true, false, true}},
           Case{R"([true,5,false,true,false])", Popups{true, 5, false, true, false}},
           // Unreadable texts give every default.
           Case{R"({"seconds":300})", defaults},
           Case{R"({"seconds":-1})", defaults},
           Case{R"({"seconds":true})", defaults},
           Case{R"({"enabled":false,"enabled":false})", defaults},
           Case{R"([true,5,true,false,true,true])", defaults},
           Case{R"({"media":true} x)", defaults},
           Case{"not json", defaults},
           Case{"5", defaults},
       }) {
    EXPECT_EQ(popups_from_stored(c.stored), c.read) << c.stored;
  }
  EXPECT_EQ(write_popups_json(defaults), R"({"enabled":true,"seconds":5,"timer":true,"media":false,"plugins":true})");
}

TEST(SettingsSection, OnlyShortLowercasePathsAreSections) {
  // Between them these use lowercase letters, digits, dots, hyphens and slashes.
  for (const std::string accepted : {"marketplace/acme.timer", "plugin/com.example.z", "about", "a-b.0/9"}) {
    EXPECT_TRUE(is_settings_section(accepted)) << accepted;
  }
  EXPECT_TRUE(is_settings_section(std::string(120, 'z')));
  // One character over the limit, then an uppercase letter, a space, an underscore, a hash sign
  // and a letter outside ASCII, each in an otherwise acceptable text.
  for (const std::string& refused : {std::string(), std::string(121, 'z'), std::string("Marketplace/x"),
                                    std::string("a b"), std::string("a_b"), std::string("a#b"),
                                    std::string("caf\xc3\xa9")}) {
    EXPECT_FALSE(is_settings_section(refused)) << refused;
  }
  EXPECT_EQ(settings_window_options("").url, "settings.html");
  EXPECT_EQ(settings_window_options("about").url, "settings.html#about");
}

TEST(BreakOverlay, OnlyAFinishedFocusOrARunningOrPausedBreakIsABreak) {
  struct Case {
    const char* snapshot;
    bool is_break;
  };
  // The phase and the status count together: finished makes a focus phase a break but ends a long
  // one. A missing status, a phase of the wrong type or a snapshot that is no object gives false.
  for (const Case& c : {
           Case{R"({"phase":"focus","status":"finished"})", true},
           Case{R"({"phase":"shortBreak","status":"running"})", true},
           Case{R"({"phase":"longBreak","status":"paused"})", true},
           Case{R"({"phase":"focus","status":"running"})", false},
           Case{R"({"phase":"shortBreak","status":"idle"})", false},
           Case{R"({"phase":"longBreak","status":"finished"})", false},
           Case{R"({"phase":"single","status":"finished"})", false},
           Case{R"({"phase":"focus"})", false},
           Case{R"({"phase":1,"status":"finished"})", false},
           Case{R"(["focus","finished"])", false},
           Case{R"("focus")", false},
       }) {
    EXPECT_EQ(is_break_state(Json::parse(c.snapshot)), c.is_break) << c.snapshot;
  }
}

TEST(AutostartEntry, TheExecutablePathIsQuotedAsDesktopEntriesNeed) {
  struct Case {
    std::string path;
    std::optional<std::string> exec;
  };
  // Two layers of escaping add up. A quote, dollar sign or backtick gets a backslash, which is
  // then doubled, so two stand before it; a single backslash in the path becomes four. A percent
  // sign is doubled, spaces and apostrophes stay, and a line break or carriage return gives no
  // result.
  for (const Case& c : {
           Case{"/opt/tobri/tobri-galdrum", "\"/opt/tobri/tobri-galdrum\""},
           Case{"/home/a b/it's", "\"/home/a b/it's\""},
           Case{"/x/\"q\"", "\"/x/\\\\\"q\\\\\"\""},
           Case{"/x/$HOME`id`", "\"/x/\\\\$HOME\\\\`id\\\\`\""},
           Case{"/x/back\\slash", "\"/x/back\\\\\\\\slash\""},
           Case{"/x/100%", "\"/x/100%%\""},
           Case{"/x/line\nbreak", std::nullopt},
           Case{"/x/carriage\rreturn", std::nullopt},
       }) {
    EXPECT_EQ(quoted_exec_argument(c.path), c.exec) << c.path;
  }
  const auto text = autostart_entry_text("/opt/tobri/tobri-galdrum");
  ASSERT_TRUE(text);
  // Searching backwards from position 0 can match only at the very start, so the header must be
  // the first line.
  EXPECT_EQ(text->rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text->find("\nExec=\"/opt/tobri/tobri-galdrum\"\n"), std::string::npos);
  EXPECT_NE(text->find("\nIcon=tobri-galdrum\n"), std::string::npos) << *text;
}

}  // namespace
}  // namespace tobri::desktop
