// The appearance commands on a built application: two simulated monitors, a
// real database in a temporary folder, the Appearance state published as the
// set-up publishes it, and the events counted by an in-process listener.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "core/appearance/pill_style.h"
#include "core/base/testing/manual_clock.h"
#include "core/core_state.h"
#include "core/db/testing/fixture.h"
#include "desktop/appearance/appearance_state.h"
#include "desktop/appearance/commands.h"
#include "desktop/shell/shell.h"
#include "desktop/testing/core_app.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/test_env.h"

namespace tobri::desktop {
namespace {

using fw::testing::RecordingSink;

// The work area is set equal to the full bounds, so nothing is reserved at the screen edges, and
// each monitor's top edge is at y = 0. The name repeats the id.
fw::Monitor monitor(std::string id, int32_t x, uint32_t width, uint32_t height, double scale, bool primary) {
  fw::Monitor m;
  m.id = std::move(id);
  m.name = m.id;
  m.bounds = fw::Rect{x, 0, width, height};
  m.work_area = m.bounds;
  m.scale = scale;
  m.primary = primary;
  return m;
}

// Built by writing a default-constructed PillStyle and parsing it back, so it has the full written
// form a reply carries and follows the defaults in the code. Tests can compare a reply's style
// with it directly, or change one member and send it.
Json default_pill() { return Json::parse(core::appearance::pill_style_to_json(core::appearance::PillStyle{})); }

// Each test gets its own folder, database, clock and app, so stored rows and counted events never
// carry over. Tests send commands with `call` or `ok`, then compare three things: the reply, the
// events collected in `events_`, and the rows read through `sql`.
class AppearanceCommands : public ::testing::Test {
 protected:
  void SetUp() override { start(true); }

  // Builds the app on "left-1" (1920x1080, primary) and "right-2" (2560x1440
  // at scale 2, to its right), opens Core and, when `publish`, publishes the
  // appearance the way the set-up does.
  void start(bool publish) {
    fw::headless::HeadlessOptions options;
    options.monitors = {monitor("left-1", 0, 1920, 1080, 1.0, true), monitor("right-2", 1920, 2560, 1440, 2.0, false)};
    fw::Builder builder(fw::make_headless_backend(options));
    builder.on_window_event(on_main_window_event);
    auto built = std::move(builder).build(fw::testing::TestEnv::config());
    ASSERT_TRUE(built) << built.error().message;
    app_ = std::move(built).value();
    // Listening starts before the appearance is published, so an event sent during publication is
    // counted too. Tests therefore take the event count at their start and compare against that
    // instead of assuming zero.
    app_->handle().listen(kAppearanceChangedEvent, [this](const Json& payload) {
      std::lock_guard lock(mutex_);
      events_.push_back(payload);
    });
    // The folder has to exist before Core opens its database in it.
    std::filesystem::create_directories(env_.dir() / "data");
    auto opened = core::open_core(env_.dir() / "data", clock_);
    ASSERT_TRUE(opened) << opened.error().debug();
    core_ = opened->core;
    // The handlers look Core up in the app's managed state, so it has to be managed before a
    // command runs. `core_` keeps a share of the same object for the tests' own SQL.
    app_->handle().manage(core_);
    // With `publish` false the app has Core but no Appearance, which leaves a derived fixture free
    // to manage one of its own.
    if (publish) {
      fw::AppHandle handle = app_->handle();
      ASSERT_TRUE(publish_appearance(handle, core_));
    }
  }

  static const CommandTable& table() {
    // Built on first use and then shared by the tests. A function-local static is initialized once
    // even when several threads arrive together, which matters for the test that calls commands
    // concurrently.
    static const CommandTable table(appearance_commands());
    return table;
  }
  // Hands back the whole answer, refusals included, so a test can check both the `ok` flag and the
  // error value. Use `ok` below where the command is expected to succeed and just its value
  // matters.
  RecordingSink::Answer call(const std::string& command, Json args = Json::object()) {
    return testing::call_command(table(), app_->handle(), command, std::move(args));
  }
  Json ok(const std::string& command, Json args = Json::object()) {
    return testing::ok_command(table(), app_->handle(), command, std::move(args));
  }
  // Returns a copy taken under the lock, so a test can index it while the listener goes on adding.
  // Each call is a new snapshot; an earlier one doesn't grow.
  std::vector<Json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Answers the rows as text: columns are joined by `|` and each row ends in a newline, so one
  // count of zero reads "0\n" and no rows at all read "".
  std::string sql(const std::string& query) {
    return core_->store->with([&](core::store::Connection& c) { return core::db::testing::dump(c, query); });
  }
  // The size is that of the default layout's window, 728 by 384. An `x` from 0 to 1919 puts the
  // top left corner on "left-1", and one from 1920 on "right-2".
  void open_main(double x) {
    fw::WindowOptions options;
    options.label = "main";
    options.url = "index.html";
    options.x = x;
    options.y = 0;
    options.width = 728;
    options.height = 384;
    ASSERT_TRUE(app_->handle().create_window(options));
  }
  // The user chooses the monitor window `main` hangs on; it is placed there.
  void choose_monitor(const std::string& id) {
    fw::AppHandle app = app_->handle();
    auto pref = app.try_state<MonitorPref>();
    // The preference is created on the first choice and then reused, so later choices change the
    // same managed object.
    if (!pref) {
      pref = std::make_shared<MonitorPref>(std::nullopt);
      app.manage(pref);
    }
    pref->set(id);
    place_main_window(app);
  }

  // Declared first and so destroyed last: the temporary folder outlasts the app and Core, which
  // have the database open in it.
  fw::testing::TestEnv env_;
  std::shared_ptr<core::testing::ManualClock> clock_ = std::make_shared<core::testing::ManualClock>(1000);
  std::unique_ptr<fw::App> app_;
  std::shared_ptr<core::Core> core_;
  // Guards `events_`, since the listener can run on another thread than the test that reads the
  // list.
  std::mutex mutex_;
  std::vector<Json> events_;
};

TEST_F(AppearanceCommands, GetAnswersTheDefaultAppearanceOnThePrimaryDisplay) {
  const Json got = ok("appearance_get");
  // The window is the panel plus a fixed margin of 48 in width and 24 in height: 680 + 48 = 728
  // and 360 + 24 = 384.
  EXPECT_EQ(got["layout"], Json::parse(R"({"pillWidth":210.0,"pillHeight":32.0,"pillOffsetY":0.0,
      "panelWidth":680.0,"panelHeight":360.0,"windowWidth":728.0,"windowHeight":384.0})"));
  EXPECT_EQ(got["style"], default_pill());
  EXPECT_EQ(got["display"], Json::parse(R"({"id":"left-1","label":"Display 1"})"));
  EXPECT_EQ(got["overridden"], false);
  EXPECT_EQ(got["galdrum"], "always");
  EXPECT_EQ(got["panel"]["width"], 680.0);
  // The first placement reported a display, which the pages heard of.
  ASSERT_EQ(events().size(), 1u);
  // The event carries the same JSON as the command's reply, so a page can treat both alike.
  EXPECT_EQ(events()[0], got);
}

// These arguments have a readable shape but are refused for their values, and the error is an
// object with `kind` and `message`. That sets them apart from arguments the reader can't take in,
// which are answered with plain text.
TEST_F(AppearanceCommands, RefusedStylesStoreNothingAndSendNothing) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;  // the wire object
  };
  // The widths 119.5 and 559.5 lie half a unit under their limits, so rounding to a whole number
  // before the check would let them through. The theme "Wide" breaks both the pill and the panel
  // range, and the pill's message is the one expected.
  const Case cases[] = {
      {"appearance_set_style", R"({"style":{"width":119.5},"scope":"global"})",
       R"({"kind":"invalidInput","message":"width must be between 120 and 400"})"},
      {"appearance_set_style", R"({"style":{"border":{"color":"#abc"}},"scope":"display"})",
       R"({"kind":"invalidInput","message":"border color must be a color like #1a2b3c"})"},
      {"appearance_set_panel", R"({"panel":{"width":559.5}})",
       R"({"kind":"invalidInput","message":"panel width must be between 560 and 900"})"},
      {"appearance_save_theme", R"({"name":" \t ","theme":{}})",
       R"({"kind":"invalidInput","message":"theme name cannot be empty"})"},
      {"appearance_save_theme", R"({"name":"Wide","theme":{"pill":{"width":500},"panel":{"width":1}}})",
       R"({"kind":"invalidInput","message":"width must be between 120 and 400"})"},
      {"appearance_delete_theme", R"({"id":"builtin:paper"})",
       R"({"kind":"invalidInput","message":"built-in themes can't be deleted"})"},
      {"appearance_delete_theme", R"({"id":"01NOSUCHTHEME"})",
       R"({"kind":"notFound","message":"theme 01NOSUCHTHEME not found"})"},
  };
  const std::size_t before = events().size();
  for (const Case& c : cases) {
    auto answer = call(c.command, Json::parse(c.args));
    EXPECT_FALSE(answer.ok) << c.command << " " << c.args;
    EXPECT_EQ(answer.value, Json::parse(c.error)) << c.command << " " << c.args;
  }
  EXPECT_EQ(events().size(), before);
  EXPECT_EQ(sql("SELECT key FROM settings WHERE key LIKE 'appearance.%'"), "");
  // Two counts joined into one text: "0\n" from each table gives "0\n0\n".
  EXPECT_EQ(sql("SELECT COUNT(*) FROM pill_display_styles") + sql("SELECT COUNT(*) FROM theme_presets"), "0\n0\n");
}

TEST_F(AppearanceCommands, UnreadableArgumentsAreRefusedByTheArgumentReader) {
  struct Case {
    const char* command;
    const char* args;
    const char* complaint;  // a part of the framework's text
  };
  // Names are matched with their case, so "Global" and "Always" are refused although "global" and
  // "always" are accepted. A number sent as a string is refused, not converted, and a null panel
  // doesn't count as an empty document.
  const Case cases[] = {
      {"appearance_set_style", R"({"style":{},"scope":"Global"})", "invalid args `scope`"},
      {"appearance_set_style", R"({"style":{"width":"300"},"scope":"global"})", "invalid args `style`"},
      {"appearance_set_style", R"({"style":{"fill":{"color":"#000000"}},"scope":"global"})", "missing field `kind`"},
      {"appearance_set_style", R"({"scope":"global"})", "invalid args `style`"},
      {"appearance_set_galdrum", R"({"mode":"Always"})", "unknown variant `Always`"},
      {"appearance_set_panel", R"({"panel":null})", "invalid args `panel`"},
      {"appearance_save_theme", R"({"name":"x","theme":{"pill":{"face":{"kind":"smile"}}}})", "invalid args `theme`"},
      {"appearance_delete_theme", R"({"id":7})", "invalid args `id`"},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, Json::parse(c.args));
    EXPECT_FALSE(answer.ok) << c.args;
    ASSERT_TRUE(answer.value.is_string()) << answer.value.dump();
    EXPECT_NE(answer.value.get<std::string>().find(c.complaint), std::string::npos) << answer.value;
  }
  EXPECT_EQ(sql("SELECT key FROM settings WHERE key LIKE 'appearance.%'"), "");
}

TEST_F(AppearanceCommands, AChangeIsSentOnceAndARepeatOnlyStoredAgain) {
  const std::size_t start = events().size();
  const Json never = ok("appearance_set_galdrum", {{"mode", "never"}});
  EXPECT_EQ(never["galdrum"], "never");
  // The clock starts at 1000, so the 2000 found in `updated_at` below proves that the repeated
  // mode was written again, though it sent no event.
  clock_->set(2000);
  EXPECT_EQ(ok("appearance_set_galdrum", {{"mode", "never"}}), never);
  EXPECT_EQ(sql("SELECT value, updated_at FROM settings WHERE key = 'appearance.galdrum'"), "never|2000\n");

  // Storing the defaults explicitly resolves to the appearance already in force, so the reply
  // equals the previous one and no event leaves.
  const Json global = ok("appearance_set_style", {{"style", default_pill()}, {"scope", "global"}});
  EXPECT_EQ(global, never);

  const Json upper = ok("appearance_set_style", {{"style", {{"fill", {{"kind", "solid"}, {"color", "#1A2B3C"}}}}},
                                                 {"scope", "global"}});
  EXPECT_EQ(upper["style"]["fill"]["color"], "#1a2b3c");
  EXPECT_EQ(upper["style"]["width"], 210.0);

  const auto sent = events();
  // Four commands, two events: the first "never" and the new fill changed the resolved appearance,
  // while the repeated mode and the default style did not.
  ASSERT_EQ(sent.size(), start + 2);
  EXPECT_EQ(sent[start], never);
  EXPECT_EQ(sent[start + 1], upper);
  EXPECT_EQ(ok("appearance_get"), upper);
}

TEST_F(AppearanceCommands, ADisplaysOwnStyleAppliesOnThatMonitorOnly) {
  open_main(100);
  Json own = default_pill();
  own["width"] = 300;
  const Json set = ok("appearance_set_style", {{"style", own}, {"scope", "display"}});
  EXPECT_EQ(set["overridden"], true);
  EXPECT_EQ(set["style"]["width"], 300.0);
  EXPECT_EQ(set["layout"]["pillWidth"], 300.0);
  // The pill's width has no part in the window's size, which follows from the panel, so 728 stays.
  EXPECT_EQ(set["layout"]["windowWidth"], 728.0);
  EXPECT_EQ(sql("SELECT display, style FROM pill_display_styles"),
            "left-1|" + core::appearance::pill_style_to_json(core::appearance::read_pill_style(own.dump())) + "\n");

  const std::size_t before = events().size();
  choose_monitor("right-2");
  const Json right = ok("appearance_get");
  EXPECT_EQ(right["display"], Json::parse(R"({"id":"right-2","label":"Display 2"})"));
  EXPECT_EQ(right["overridden"], false);
  EXPECT_EQ(right["style"], default_pill());
  // Placed at the layout's size times the monitor's scale.
  auto state = app_->handle().window("main")->state();
  ASSERT_TRUE(state);
  // 728 × 2 = 1456 and 384 × 2 = 768.
  EXPECT_EQ(state->size.width, 1456u);
  EXPECT_EQ(state->size.height, 768u);

  choose_monitor("right-2");  // the same display again: nothing to tell
  choose_monitor("left-1");
  const Json left = ok("appearance_get");
  EXPECT_EQ(left["overridden"], true);
  EXPECT_EQ(left["style"]["width"], 300.0);
  // Three placements, two events: one for the move to "right-2" and one for the move back. The own
  // style of "left-1" applies again because it stayed stored under that display's id.
  ASSERT_EQ(events().size(), before + 2);
  EXPECT_EQ(events().back(), left);

  const Json cleared = ok("appearance_clear_display");
  EXPECT_EQ(cleared["overridden"], false);
  EXPECT_EQ(cleared["style"], default_pill());
  // Clearing a display that has no style of its own succeeds and changes nothing, so the two
  // clears add a single event.
  EXPECT_EQ(ok("appearance_clear_display"), cleared);
  EXPECT_EQ(events().size(), before + 3);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM pill_display_styles"), "0\n");
}

TEST_F(AppearanceCommands, AnOverrideEqualToTheGlobalStyleStillTurnsOverriddenOn) {
  const std::size_t before = events().size();
  // An empty document reads as the default style, which is also the global one here. The look
  // stays the same, but `overridden` goes from false to true, and that alone makes the resolved
  // appearance different enough to send an event.
  const Json set = ok("appearance_set_style", {{"style", Json::object()}, {"scope", "display"}});
  EXPECT_EQ(set["overridden"], true);
  EXPECT_EQ(events().size(), before + 1);

  // A new global style is stored but changes nothing on this display.
  Json wide = default_pill();
  wide["width"] = 260;
  EXPECT_EQ(ok("appearance_set_style", {{"style", wide}, {"scope", "global"}}), set);
  EXPECT_EQ(events().size(), before + 1);
  // The reply can't show the new global style while the override hides it, so the stored text is
  // checked instead.
  EXPECT_NE(sql("SELECT value FROM settings WHERE key = 'appearance.pill'").find("\"width\":260.0"),
            std::string::npos);
}

TEST_F(AppearanceCommands, ThePanelStyleChangesTheWindowSizeOnlyWithItsOwnSize) {
  const std::size_t before = events().size();
  const Json accent = ok("appearance_set_panel", {{"panel", {{"colors", {{"accent", "#FF9F0A"}}}}}});
  EXPECT_EQ(accent["panel"]["colors"]["accent"], "#ff9f0a");
  EXPECT_EQ(accent["layout"]["windowWidth"], 728.0);
  const Json wide = ok("appearance_set_panel", {{"panel", {{"width", 700}}}});
  EXPECT_EQ(wide["layout"]["panelWidth"], 700.0);
  // 700 + 48 = 748. No window is open in this test, so this checks the computed layout and not a
  // real resize.
  EXPECT_EQ(wide["layout"]["windowWidth"], 748.0);
  // Members the document leaves out take the defaults, not the style in force.
  EXPECT_EQ(wide["panel"]["colors"]["accent"], "#8ab4ff");
  EXPECT_EQ(events().size(), before + 2);

  auto too_many = Json::object();
  // 101 entries are one over the limit. The width of 1 is out of range as well, so the expected
  // message also fixes which of the two checks comes first.
  for (int i = 0; i < 101; ++i) too_many["p" + std::to_string(i)] = "#000000";
  auto refused = call("appearance_set_panel", {{"panel", {{"width", 1}, {"colors", {{"plugins", too_many}}}}}});
  EXPECT_EQ(refused.value,
            Json::parse(R"({"kind":"invalidInput","message":"at most 100 plugin colors, each keyed by a plugin id"})"));
}

TEST_F(AppearanceCommands, ThemesListTheNineBuiltInsFirstThenSavedOnes) {
  const Json saved = ok("appearance_save_theme",
                        {{"name", "  Evening\tglow "}, {"theme", {{"pill", {{"border", {{"color", "#ABCDEF"}}}}}}}});
  // The name is stored tidied: blanks at both ends are dropped and the tab inside becomes a single
  // space.
  EXPECT_EQ(saved["name"], "Evening glow");
  EXPECT_EQ(saved["builtin"], false);
  EXPECT_EQ(saved["theme"]["pill"]["border"]["color"], "#abcdef");

  const Json listed = ok("appearance_list_themes");
  ASSERT_EQ(listed.size(), 10u);
  const char* ids[] = {"builtin:vibrant",  "builtin:island", "builtin:fluent", "builtin:hardware", "builtin:paper",
                       "builtin:midnight", "builtin:sunset", "builtin:glass",  "builtin:terminal"};
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(listed[i]["id"], ids[i]);
    EXPECT_EQ(listed[i]["builtin"], true);
  }
  EXPECT_EQ(listed[9], saved);

  // A successful delete answers null, and deleting the same id again is an error, not a silent
  // success.
  EXPECT_EQ(ok("appearance_delete_theme", {{"id", saved["id"]}}), nullptr);
  EXPECT_EQ(call("appearance_delete_theme", {{"id", saved["id"]}}).value["kind"], "notFound");
  EXPECT_EQ(ok("appearance_list_themes").size(), 9u);
}

TEST_F(AppearanceCommands, AFailedStoreLeavesTheStateAndTheEventsAlone) {
  const Json before = ok("appearance_get");
  const std::size_t sent = events().size();
  // Without its table the write of the mode fails. The handler stores before it refreshes, so it
  // returns the error before touching the live state. `appearance_get` still answers afterwards
  // because it reads that state and not the database.
  core_->store->with([](core::store::Connection& c) { core::db::testing::exec(c, "DROP TABLE settings"); });
  auto answer = call("appearance_set_galdrum", {{"mode", "theme"}});
  EXPECT_EQ(answer.value, Json::parse(R"({"kind":"storage","message":"Could not save your data"})"));
  EXPECT_EQ(ok("appearance_get"), before);
  EXPECT_EQ(events().size(), sent);
}

TEST_F(AppearanceCommands, EventsLeaveInTheOrderTheChangesWereApplied) {
  std::vector<std::future<RecordingSink::Answer>> calls;
  for (int i = 0; i < 24; ++i) {
    // `std::launch::async` gives each call its own thread, so the 24 changes really compete. Which
    // mode wins is left open; the test asks just that the last event describes the final state.
    // That holds even when the last change repeats the mode in force and sends nothing.
    calls.push_back(std::async(std::launch::async, [this, i] {
      return call("appearance_set_galdrum", {{"mode", i % 3 == 0 ? "theme" : i % 3 == 1 ? "never" : "always"}});
    }));
  }
  for (auto& c : calls) EXPECT_TRUE(c.get().ok);
  EXPECT_EQ(events().back(), ok("appearance_get"));
}

// Manages an Appearance with empty choices directly instead of publishing one, so no placement has
// reported a display to it.
class AppearanceBeforePlacement : public AppearanceCommands {
 protected:
  void SetUp() override {
    start(false);
    app_->handle().manage(std::make_shared<Appearance>(app_->handle(), core::appearance::AppearanceChoices{}));
  }
};

TEST_F(AppearanceBeforePlacement, DisplayScopedCommandsNeedAReportedDisplay) {
  const Json got = ok("appearance_get");
  EXPECT_EQ(got["display"], nullptr);
  EXPECT_EQ(got["overridden"], false);
  const Json refused = Json::parse(R"({"kind":"invalidInput","message":"The display server didn't report which display this is"})");
  EXPECT_EQ(call("appearance_set_style", {{"style", Json::object()}, {"scope", "display"}}).value, refused);
  EXPECT_EQ(call("appearance_clear_display").value, refused);
  // The global scope never asks for the current display, so it works where the display scope is
  // refused.
  EXPECT_EQ(ok("appearance_set_style", {{"style", {{"width", 300}}}, {"scope", "global"}})["style"]["width"], 300.0);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM pill_display_styles"), "0\n");
}

// Uses no fixture because the choices have to be written after Core is opened and before the
// appearance is published.
TEST(PublishAppearance, LoadsTheStoredChoicesAndRefusesASecondPublication) {
  fw::testing::TestEnv env;
  auto built = fw::Builder(fw::make_headless_backend()).build(fw::testing::TestEnv::config());
  ASSERT_TRUE(built);
  std::filesystem::create_directories(env.dir() / "data");
  auto opened = core::open_core(env.dir() / "data", std::make_shared<core::testing::ManualClock>(1));
  ASSERT_TRUE(opened);
  auto core = opened->core;
  ASSERT_TRUE(core->settings.put_setting("appearance.galdrum", "theme"));
  // Written straight to the settings, past the check a command would make, so loading has to cope
  // with a height out of range. It is brought down to 520, and the window height checked below is
  // 520 + 24 = 544.
  ASSERT_TRUE(core->settings.put_setting("appearance.panel", R"({"height":9000})"));
  // Stored under the id of the default headless monitor, so the first placement finds a style of
  // its own for that display.
  ASSERT_TRUE(core->appearance.store()->upsert_display_style("headless-0", R"({"width":333})", 1));

  fw::AppHandle app = built.value()->handle();
  ASSERT_TRUE(publish_appearance(app, core));
  const auto resolved = app.try_state<Appearance>()->resolved();
  EXPECT_EQ(resolved.galdrum, core::appearance::GaldrumMode::Theme);
  EXPECT_EQ(resolved.layout.windowHeight, 520 + 24);
  ASSERT_TRUE(resolved.display);
  EXPECT_EQ(resolved.display->label, "Display 0");
  EXPECT_TRUE(resolved.overridden);
  EXPECT_EQ(resolved.style.width, 333);
  EXPECT_FALSE(publish_appearance(app, core));
}

}  // namespace
}  // namespace tobri::desktop
