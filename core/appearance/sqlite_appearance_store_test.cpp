// The appearance store on a real migrated database file.
#include "core/appearance/sqlite_appearance_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/base/testing/temp_dir.h"
#include "core/db/migrate.h"
#include "core/db/testing/fixture.h"

namespace tobri::core::appearance {
namespace {

using core::testing::TempDir;
using db::testing::checked;
using db::testing::dump;

// Runs the store against a temporary database file and checks both what its methods return and
// what the tables then hold. SetUp migrates a new database, moves the connection into a shared
// SqliteStore and builds the appearance store on it. Because the fixture keeps its own pointer to
// that SqliteStore, table() and raw SQL reach the same database as the store under test. This
// shows columns that the listings leave out, such as deleted and, for display styles, updated_at.
class AppearanceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starting at version 0 leaves it to migrate_database to create the tables, so the SQL is
    // tested against the migrated schema.
    auto c = db::testing::database_at_version(dir_.file("tobri.db"), 0);
    checked(db::migrate_database(c));
    db_ = std::make_shared<store::SqliteStore>(std::move(c));
    store_ = std::make_unique<SqliteAppearanceStore>(db_);
  }
  std::string table(const char* sql) {
    return db_->with([&](store::Connection& c) { return dump(c, sql); });
  }

  // Declared first and so destroyed last, after the two stores below have let go of the database
  // file inside it.
  TempDir dir_;
  std::shared_ptr<store::SqliteStore> db_;
  std::unique_ptr<SqliteAppearanceStore> store_;
};

TEST_F(AppearanceStoreTest, ADisplayHasOneRowHoldingItsLastStyle) {
  ASSERT_TRUE(store_->upsert_display_style("\\\\.\\DISPLAY1", "{\"width\":300}", 10));
  ASSERT_TRUE(store_->upsert_display_style("\\\\.\\DISPLAY2", "{}", 11));
  // The same display again with a later time: width 310 and time 12 must replace 300 and 10 in the
  // one row.
  ASSERT_TRUE(store_->upsert_display_style("\\\\.\\DISPLAY1", "{\"width\":310}", 12));
  EXPECT_EQ(table("SELECT display, style, updated_at FROM pill_display_styles ORDER BY display"),
            "\\\\.\\DISPLAY1|{\"width\":310}|12\n\\\\.\\DISPLAY2|{}|11\n");

  auto rows = store_->list_display_styles();
  ASSERT_TRUE(rows);
  // list_display_styles has no ORDER BY, so the rows are sorted before they are compared.
  std::sort(rows->begin(), rows->end(), [](const auto& a, const auto& b) { return a.display < b.display; });
  EXPECT_EQ(*rows, (std::vector<DisplayStyleRow>{{"\\\\.\\DISPLAY1", "{\"width\":310}"}, {"\\\\.\\DISPLAY2", "{}"}}));

  ASSERT_TRUE(store_->delete_display_style("\\\\.\\DISPLAY1"));
  // Deleting a display that has no row still succeeds, because the method reports only whether the
  // statement ran.
  ASSERT_TRUE(store_->delete_display_style("nowhere"));
  ASSERT_TRUE(store_->delete_display_style("\\\\.\\display2"));  // ids are exact
  EXPECT_EQ(table("SELECT display FROM pill_display_styles"), "\\\\.\\DISPLAY2\n");
}

TEST_F(AppearanceStoreTest, SavedThemesListLiveRowsOldestFirstTiesById) {
  auto empty = store_->list_theme_presets();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  const ThemePresetRow b{"01B", "Second", "{}", 100, 100};
  const ThemePresetRow a{"01A", "First", "{\"pill\":{}}", 100, 100};
  const ThemePresetRow old{"01Z", "Oldest", "garbage", 50, 50};
  // Inserted in an order that differs from the expected one: time 50 comes first, then the tie at
  // 100 puts 01A before 01B. The theme text "garbage" comes back unchanged, as the store does not
  // parse it.
  for (const auto& row : {b, a, old}) ASSERT_TRUE(store_->insert_theme_preset(row));
  auto listed = store_->list_theme_presets();
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<ThemePresetRow>{old, a, b}));

  auto twice = store_->insert_theme_preset(a);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind(), CoreError::Kind::Storage);
}

TEST_F(AppearanceStoreTest, DeletingMarksTheLiveRowOnce) {
  ASSERT_TRUE(store_->insert_theme_preset({"01A", "Mine", "{}", 100, 100}));
  EXPECT_EQ(checked(store_->delete_theme_preset("01A", 200)), true);
  EXPECT_EQ(checked(store_->delete_theme_preset("01A", 300)), false);
  EXPECT_EQ(checked(store_->delete_theme_preset("builtin:paper", 300)), false);
  EXPECT_EQ(checked(store_->delete_theme_preset("", 300)), false);
  // The time is 200 and not 300, so the refused second delete wrote nothing.
  EXPECT_EQ(table("SELECT id, deleted, created_at, updated_at FROM theme_presets"), "01A|1|100|200\n");
  EXPECT_TRUE(checked(store_->list_theme_presets()).empty());
}

TEST_F(AppearanceStoreTest, FailuresAreStorageErrors) {
  // With the table gone both the listing and the upsert must fail, which covers the read path and
  // the write path.
  db_->with([](store::Connection& c) { db::testing::exec(c, "DROP TABLE pill_display_styles"); });
  auto listed = store_->list_display_styles();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind(), CoreError::Kind::Storage);
  EXPECT_EQ(store_->upsert_display_style("d", "{}", 1).error().kind(), CoreError::Kind::Storage);
}

}  // namespace
}  // namespace tobri::core::appearance
