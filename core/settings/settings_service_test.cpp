// SettingsService and the settings table on a real migrated database: the
// insert-or-update with its time, exact keys, empty values, flags, failures.
#include "core/settings/settings_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/base/testing/manual_clock.h"
#include "core/base/testing/temp_dir.h"
#include "core/db/migrate.h"
#include "core/db/testing/fixture.h"
#include "core/settings/sqlite_settings_store.h"
#include "core/settings/values.h"

namespace tobri::core::settings {
namespace {

using core::testing::ManualClock;
using core::testing::TempDir;
using db::testing::checked;
using db::testing::database_at_version;
using db::testing::dump;
using db::testing::exec;

// Runs the service against a real SQLite file in a temporary folder, migrated anew for each test.
// The service writes through the same SqliteStore that rows() reads, so the tests can compare what
// a call returns with what the table holds. Time comes from a manual clock that starts at 1000 and
// is moved by hand, which makes every expected updated_at exact.
class SettingsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file starts at version 0 and is then migrated, so the settings table under test is the
    // one the migrations build. The connection moves into the store, and from there on it is
    // reached through db_->with.
    auto c = database_at_version(dir_.file("tobri.db"), 0);
    checked(db::migrate_database(c));
    db_ = std::make_shared<store::SqliteStore>(std::move(c));
    service_.emplace(std::make_shared<SqliteSettingsStore>(db_), clock_);
  }

  // Gives one line per row as key|value|updated_at, in key order.
  std::string rows() {
    return db_->with([](store::Connection& c) {
      return dump(c, "SELECT key, value, updated_at FROM settings ORDER BY key");
    });
  }

  // Members are destroyed in reverse order, so the service and the store let go of the database
  // before its folder's owner is destroyed.
  TempDir dir_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1000);
  std::shared_ptr<store::SqliteStore> db_;
  // Empty until SetUp has a store to build it on, so service() may be called only after that.
  std::optional<SettingsService> service_;
  SettingsService& service() { return *service_; }
};

TEST_F(SettingsServiceTest, AKeyNeverWrittenIsAbsentNotEmpty) {
  auto value = service().get("shell.monitor");
  ASSERT_TRUE(value) << value.error().debug();
  EXPECT_EQ(*value, std::nullopt);
}

TEST_F(SettingsServiceTest, AWriteInsertsThenUpdatesOneRowWithItsTime) {
  auto& s = service();
  ASSERT_TRUE(s.put_setting("shell.monitor", "left"));
  EXPECT_EQ(rows(), "shell.monitor|left|1000\n");

  // A new time shows that the update replaces updated_at along with the value.
  clock_->set(2500);
  ASSERT_TRUE(s.put_setting("shell.monitor", "right"));
  EXPECT_EQ(rows(), "shell.monitor|right|2500\n");
  EXPECT_EQ(*s.get("shell.monitor"), std::optional<std::string>("right"));
}

TEST_F(SettingsServiceTest, EmptyValuesAndCaseDistinctKeysAreKeptApart) {
  auto& s = service();
  ASSERT_TRUE(s.put_setting("shell.hotkey", ""));
  ASSERT_TRUE(s.put_setting("Shell.Hotkey", "Ctrl+K"));

  EXPECT_EQ(*s.get("shell.hotkey"), std::optional<std::string>(""));
  EXPECT_EQ(*s.get("Shell.Hotkey"), std::optional<std::string>("Ctrl+K"));
  // Upper case sorts before lower case in byte order, so "Shell.Hotkey" comes first; the empty
  // value shows as two bars side by side.
  EXPECT_EQ(rows(), "Shell.Hotkey|Ctrl+K|1000\nshell.hotkey||1000\n");
}

TEST_F(SettingsServiceTest, AFlagIsOnOnlyForExactlyTrue) {
  struct Case {
    std::optional<std::string> stored;
    bool on;
  };
  const Case cases[] = {
      {"true", true}, {"false", false}, {"TRUE", false},  {"True", false}, {"1", false},
      {"yes", false}, {" true", false}, {"true ", false}, {"", false},     {std::nullopt, false},
  };
  auto& s = service();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(absent)"));
    const std::string key = "music.tobri_lyrics";
    // Removes the row of the case before, so that the std::nullopt case really reads an absent
    // key.
    db_->with([&](store::Connection& conn) { exec(conn, "DELETE FROM settings"); });
    if (c.stored) {
      ASSERT_TRUE(s.put_setting(key, *c.stored));
    }
    auto on = s.flag(key);
    ASSERT_TRUE(on) << on.error().debug();
    EXPECT_EQ(*on, c.on);
    EXPECT_EQ(flag_is_on(c.stored), c.on);
  }
}

TEST_F(SettingsServiceTest, FlagsAreWrittenAsTrueAndFalse) {
  auto& s = service();
  ASSERT_TRUE(s.put_flag("shell.hidden", true));
  ASSERT_TRUE(s.put_flag("plugins.developer_mode", false));
  EXPECT_EQ(rows(), "plugins.developer_mode|false|1000\nshell.hidden|true|1000\n");
}

TEST_F(SettingsServiceTest, DatabaseFailuresAreStorage) {
  auto& s = service();
  db_->with([](store::Connection& c) { exec(c, "DROP TABLE settings"); });

  auto read = s.get("shell.hidden");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), CoreError::Kind::Storage);
  EXPECT_EQ(read.error().display(), "storage error: no such table: settings");
  auto write = s.put_setting("shell.hidden", "true");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().kind(), CoreError::Kind::Storage);
  // flag must pass the failure on; an off here would hide a broken database.
  auto flag = s.flag("shell.hidden");
  ASSERT_FALSE(flag);
  EXPECT_EQ(flag.error().kind(), CoreError::Kind::Storage);
}

}  // namespace
}  // namespace tobri::core::settings
