// AppearanceService on a real migrated database: loading the choices with
// their fallbacks, storing checked choices, and the saved themes.
#include "core/appearance/appearance_service.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/appearance/sqlite_appearance_store.h"
#include "core/base/testing/manual_clock.h"
#include "core/base/testing/temp_dir.h"
#include "core/db/migrate.h"
#include "core/db/testing/fixture.h"
#include "core/settings/sqlite_settings_store.h"

namespace tobri::core::appearance {
namespace {

using core::testing::ManualClock;
using core::testing::TempDir;
using db::testing::checked;
using db::testing::dump;
using db::testing::exec;

// Runs the service on SQLite stores over one migrated database file, so the tests check the rows
// that are really written. SetUp migrates the database and shares one SqliteStore between the
// service's two stores and the helpers. A test plants rows or drops a table with raw SQL, calls
// the service, then compares both its answer and the table contents. The clock is shared with the
// service as well, starts at 1000 and is set forward where a test must tell one write from
// another.
class AppearanceServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The migration has to finish before the connection is moved into the SqliteStore, which owns
    // it from then on.
    auto c = db::testing::database_at_version(dir_.file("tobri.db"), 0);
    checked(db::migrate_database(c));
    db_ = std::make_shared<store::SqliteStore>(std::move(c));
    service_ = std::make_unique<AppearanceService>(std::make_shared<SqliteAppearanceStore>(db_),
                                                   std::make_shared<settings::SqliteSettingsStore>(db_), clock_);
  }
  void sql(const std::string& text) {
    db_->with([&](store::Connection& c) { exec(c, text); });
  }
  // Renders the result as text, columns joined by "|" and each row ended by a newline, so a single
  // row reads like "theme|2000\n" and no rows give "".
  std::string rows(const std::string& query) {
    return db_->with([&](store::Connection& c) { return dump(c, query); });
  }
  // Value and write time come together, so comparing the text also shows whether a refused call
  // touched the row.
  std::string setting(const std::string& key) {
    return rows("SELECT value, updated_at FROM settings WHERE key = '" + key + "'");
  }

  // Declared first so that it is destroyed last: members go in reverse order, and the service and
  // the database must let go of the file before its directory does.
  TempDir dir_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1000);
  std::shared_ptr<store::SqliteStore> db_;
  std::unique_ptr<AppearanceService> service_;
};

TEST_F(AppearanceServiceTest, AFreshDatabaseLoadsTheDefaults) {
  const AppearanceLoad load = service_->load();
  EXPECT_EQ(load.choices, AppearanceChoices{});
  EXPECT_EQ(load.choices.galdrum, GaldrumMode::Always);
  EXPECT_FALSE(load.pill_failure || load.panel_failure || load.galdrum_failure);
}

TEST_F(AppearanceServiceTest, LoadsStoredChoicesReadLeniently) {
  sql(R"(INSERT INTO settings (key, value, updated_at) VALUES
           ('appearance.pill', '{"width":1000}', 1),
           ('appearance.panel', '{"radius":12}', 1),
           ('appearance.galdrum', 'never', 1);
         INSERT INTO pill_display_styles (display, style, updated_at) VALUES
           ('DISPLAY1', '{"height":40}', 1), ('DISPLAY2', 'damaged', 1);)");
  const AppearanceLoad load = service_->load();
  // Loading pulls the stored 1000 down to the upper bound of 400, where set_global_style would
  // refuse it.
  EXPECT_EQ(load.choices.global_pill.width, 400);
  ASSERT_EQ(load.choices.display_pills.size(), 2u);
  EXPECT_EQ(load.choices.display_pills.at("DISPLAY1").height, 40);
  // A damaged text still gives its display an entry, holding the default style, which is why the
  // map has two.
  EXPECT_EQ(load.choices.display_pills.at("DISPLAY2"), default_pill_style());
  EXPECT_EQ(load.choices.panel.radius, 12);
  EXPECT_EQ(load.choices.galdrum, GaldrumMode::Never);
}

TEST_F(AppearanceServiceTest, OnlyTheExactGaldrumWordsCount) {
  struct Case {
    const char* stored;
    GaldrumMode mode;
  };
  // Matching respects case and doesn't trim, and the word is stored bare, so the quotes in the
  // last case count as part of it. Each mismatch falls back to Always.
  const Case cases[] = {{"theme", GaldrumMode::Theme},   {"always", GaldrumMode::Always}, {"never", GaldrumMode::Never},
                        {"Theme", GaldrumMode::Always},  {"never ", GaldrumMode::Always}, {"", GaldrumMode::Always},
                        {"\"theme\"", GaldrumMode::Always}};
  for (const Case& c : cases) {
    // The key is the same on each pass, so the row has to be replaced; a plain INSERT would break
    // on the second case.
    sql(std::string("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('appearance.galdrum', '") +
        c.stored + "', 1)");
    EXPECT_EQ(service_->load().choices.galdrum, c.mode) << c.stored;
  }
}

TEST_F(AppearanceServiceTest, AFailedDisplayListDropsTheGlobalStyleToo) {
  // The global row itself is readable, so only the missing display table can cause the default
  // width expected below. The panel row shows that the later parts still load.
  sql(R"(INSERT INTO settings (key, value, updated_at) VALUES
           ('appearance.pill', '{"width":300}', 1), ('appearance.panel', '{"radius":12}', 1);
         DROP TABLE pill_display_styles;)");
  const AppearanceLoad load = service_->load();
  ASSERT_TRUE(load.pill_failure);
  EXPECT_EQ(load.pill_failure->kind(), CoreError::Kind::Storage);
  EXPECT_EQ(load.choices.global_pill, default_pill_style());
  EXPECT_TRUE(load.choices.display_pills.empty());
  EXPECT_EQ(load.choices.panel.radius, 12);
  EXPECT_FALSE(load.panel_failure);
}

TEST_F(AppearanceServiceTest, AFailedSettingsTableGivesEveryDefaultAndThreeFailures) {
  sql("DROP TABLE settings");
  const AppearanceLoad load = service_->load();
  // With the settings table gone each of the three reads fails on its own. The display table is
  // intact but never asked, as the pill read failed first.
  EXPECT_TRUE(load.pill_failure && load.panel_failure && load.galdrum_failure);
  EXPECT_EQ(load.choices, AppearanceChoices{});
}

TEST_F(AppearanceServiceTest, StoresCheckedStylesAsCompactTextWithTheClocksTime) {
  PillStyle pill;
  pill.border.color = "#1A2B3C";
  auto stored = service_->set_global_style(pill);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->border.color, "#1a2b3c");
  EXPECT_EQ(setting("appearance.pill"), pill_style_to_json(*stored) + "|1000\n");

  clock_->set(2000);
  // Just under the lower bound of 120: the width is compared as a fraction, since rounding would
  // let 119.5 through.
  pill.width = 119.5;
  auto refused = service_->set_global_style(pill);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "width must be between 120 and 400");
  // The clock already stands at 2000, so a time still at 1000 proves that the refused style wrote
  // nothing.
  EXPECT_EQ(setting("appearance.pill"), pill_style_to_json(*stored) + "|1000\n");

  PanelStyle panel;
  panel.colors.accent = "#ABCDEF";
  ASSERT_TRUE(service_->set_panel_style(panel));
  // The expected text goes through the validation because `panel` still holds "#ABCDEF", while the
  // stored text has the lower-cased colour.
  EXPECT_EQ(setting("appearance.panel"), panel_style_to_json(validate_panel_style(panel).value()) + "|2000\n");
  panel.width = 1000;
  EXPECT_EQ(service_->set_panel_style(panel).error().display(), "panel width must be between 560 and 900");

  ASSERT_TRUE(service_->set_galdrum(GaldrumMode::Theme));
  EXPECT_EQ(setting("appearance.galdrum"), "theme|2000\n");
  EXPECT_EQ(service_->load().choices.galdrum, GaldrumMode::Theme);
}

TEST_F(AppearanceServiceTest, DisplayStylesNeedADisplayIdBeforeTheStyleIsChecked) {
  // The style is invalid too, so the message tells which check ran first.
  PillStyle bad;
  bad.width = 1;
  // The last case is U+2003, an em space in UTF-8: blank covers more than ASCII white space.
  for (const char* blank : {"", "  ", "\t\n", "\xe2\x80\x83"}) {
    auto refused = service_->set_display_style(blank, bad);
    ASSERT_FALSE(refused) << blank;
    EXPECT_EQ(refused.error().display(), "display id cannot be empty");
    EXPECT_EQ(service_->clear_display_style(blank).error().display(), "display id cannot be empty");
  }
  // Not blank, so this id passes the first check and the bad width is reported instead.
  EXPECT_EQ(service_->set_display_style(" DISPLAY1", bad).error().display(), "width must be between 120 and 400");

  PillStyle wide;
  wide.width = 300;
  ASSERT_TRUE(service_->set_display_style(" DISPLAY1", wide));
  EXPECT_EQ(rows("SELECT display, style, updated_at FROM pill_display_styles"),
            " DISPLAY1|" + pill_style_to_json(wide) + "|1000\n");
  ASSERT_TRUE(service_->clear_display_style(" DISPLAY1"));
  // The row is already gone, and clearing again still succeeds.
  ASSERT_TRUE(service_->clear_display_style(" DISPLAY1"));
  EXPECT_EQ(rows("SELECT display FROM pill_display_styles"), "");
}

TEST_F(AppearanceServiceTest, ListsBuiltinThemesThenSavedOnesReadingDamagedRowsAsDefaults) {
  PillStyle wide;
  wide.width = 300;
  PillStyle widest;
  widest.width = 400;
  // The rows are inserted out of order on purpose. 01D and 01F share the creation time 4, so their
  // ids decide between them, and 01E is marked deleted and must not appear.
  sql(R"(INSERT INTO theme_presets (id, name, theme, created_at, updated_at, deleted) VALUES
           ('01E', 'Gone', '{}', 5, 6, 1),
           ('01D', 'Clamped', '{"pill":{"width":4000}}', 4, 4, 0),
           ('01C', 'Null pill', '{"pill":null,"panel":{}}', 3, 3, 0),
           ('01B', 'Old pill preset', '{"pill":{"width":300},"panel":{}}', 2, 2, 0),
           ('01A', 'Broken', 'not json', 1, 1, 0),
           ('01F', 'Twice', '{"pill":{"width":300},"pill":{}}', 4, 4, 0);)");
  auto themes = service_->list_themes();
  ASSERT_TRUE(themes);
  // Nine built-in themes and the five live rows make 14, so the saved ones start at index 9.
  ASSERT_EQ(themes->size(), 14u);
  EXPECT_EQ((*themes)[0].id, "builtin:vibrant");
  EXPECT_EQ((*themes)[8].id, "builtin:terminal");
  const std::vector<ThemePreset> saved(themes->begin() + 9, themes->end());
  // Damaged, null and repeated pill members each end as a default theme under the row's own name,
  // and 4000 is clamped to 400. No row is dropped for its text.
  EXPECT_EQ(saved, (std::vector<ThemePreset>{{"01A", "Broken", Theme{}, false},
                                             {"01B", "Old pill preset", Theme{wide, {}}, false},
                                             {"01C", "Null pill", Theme{}, false},
                                             {"01D", "Clamped", Theme{widest, {}}, false},
                                             {"01F", "Twice", Theme{}, false}}));
  // The stored text stays as it was.
  EXPECT_EQ(rows("SELECT theme FROM theme_presets WHERE id = '01D'"), "{\"pill\":{\"width\":4000}}\n");

  sql("DROP TABLE theme_presets");
  EXPECT_EQ(service_->list_themes().error().kind(), CoreError::Kind::Storage);
}

TEST_F(AppearanceServiceTest, SavesACheckedThemeUnderACleanName) {
  Theme theme;
  theme.pill.fill = Fill::solid("#ABCDEF");
  // The inner tab becomes a space and the white space at both ends goes, leaving "My look".
  auto saved = service_->save_theme("  My\tlook \n", theme);
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(saved->name, "My look");
  EXPECT_FALSE(saved->builtin);
  EXPECT_EQ(saved->id.size(), 26u);
  EXPECT_EQ(saved->theme.pill.fill, Fill::solid("#abcdef"));
  EXPECT_EQ(rows("SELECT id, name, theme, created_at, updated_at, deleted FROM theme_presets"),
            saved->id + "|My look|" + theme_to_json(saved->theme) + "|1000|1000|0\n");

  auto again = service_->save_theme("My look", theme);
  ASSERT_TRUE(again);
  // Names need not be unique: the same name and theme make a second row under another id.
  EXPECT_NE(again->id, saved->id);
  auto listed = checked(service_->list_themes());
  ASSERT_EQ(listed.size(), 11u);
  // Both rows were created at 1000, so the order rests on the ids, and the earlier one must sort
  // first.
  EXPECT_EQ(listed[9], *saved);
}

TEST_F(AppearanceServiceTest, RefusesBadNamesAndStylesStoringNothing) {
  std::string accented_40, accented_41;
  // Each "é" is two bytes, so the accepted name is 80 bytes long; a limit on bytes would refuse
  // it.
  for (int i = 0; i < 40; ++i) accented_40 += "\xc3\xa9";
  accented_41 = accented_40 + "\xc3\xa9";
  Theme bad_pill;
  // Pill and panel are both invalid, so the message shows that the pill is checked first.
  bad_pill.pill.width = 1;
  bad_pill.panel.width = 1;
  Theme bad_panel;
  bad_panel.panel.colors.text = "white";
  struct Case {
    std::string name;
    Theme theme;
    std::string message;  // empty: saved
  };
  // The third name holds only white space, a control character and U+202E, a text direction mark;
  // cleaning leaves nothing of it.
  const Case cases[] = {
      {accented_40, Theme{}, ""},
      {accented_41, Theme{}, "theme name cannot exceed 40 characters"},
      {" \t\x01\xe2\x80\xae ", Theme{}, "theme name cannot be empty"},
      {"", Theme{}, "theme name cannot be empty"},
      {"Pill first", bad_pill, "width must be between 120 and 400"},
      {"Panel", bad_panel, "text color must be a color like #1a2b3c"},
  };
  for (const Case& c : cases) {
    auto saved = service_->save_theme(c.name, c.theme);
    if (c.message.empty()) {
      EXPECT_TRUE(saved) << c.name;
      continue;
    }
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error().kind(), CoreError::Kind::InvalidInput);
    EXPECT_EQ(saved.error().display(), c.message);
  }
  // Only the 40-character name was stored; the five refusals left no row.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM theme_presets"), "1\n");
}

TEST_F(AppearanceServiceTest, DeletesSavedThemesOnlyOnce) {
  auto saved = checked(service_->save_theme("Mine", Theme{}));
  // Moves the clock on so that updated_at shows the time of deletion rather than of saving. The
  // row itself stays, marked deleted.
  clock_->set(5000);
  ASSERT_TRUE(service_->delete_theme(saved.id));
  EXPECT_EQ(rows("SELECT deleted, updated_at FROM theme_presets"), "1|5000\n");

  auto again = service_->delete_theme(saved.id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), CoreError::Kind::NotFound);
  EXPECT_EQ(again.error().display(), "theme " + saved.id + " not found");
  // An empty id isn't refused as input; it matches no row, and the message keeps both spaces
  // around it.
  EXPECT_EQ(service_->delete_theme("").error().display(), "theme  not found");

  auto builtin = service_->delete_theme("builtin:vibrant");
  ASSERT_FALSE(builtin);
  EXPECT_EQ(builtin.error().kind(), CoreError::Kind::InvalidInput);
  EXPECT_EQ(builtin.error().display(), "built-in themes can't be deleted");
  // Built-in ids are matched by exact case, so this one goes on to the store and is simply not
  // found.
  EXPECT_EQ(service_->delete_theme("builtin:Paper").error().kind(), CoreError::Kind::NotFound);
}

}  // namespace
}  // namespace tobri::core::appearance
