// Core built by the start-up open on a real app data folder: the first start
// seeds and serves, a second start over the same folder changes nothing, and
// a refused database gives no Core.
#include "core/core_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/testing/manual_clock.h"
#include "core/base/testing/temp_dir.h"
#include "core/db/testing/fixture.h"

namespace tobri::core {
namespace {

using core::testing::ManualClock;
using core::testing::TempDir;
using db::testing::dump;
using db::testing::query_int;

// Deleted rows are dumped too, and updated_at is among the columns, so a row that was merely
// written again with a new time also changes the text.
std::string board(Core& core) {
  return core.store->with([](store::Connection& c) {
    return dump(c,
                "SELECT id, kind, col, row, w, h, page, created_at, updated_at FROM widgets "
                "ORDER BY rowid");
  });
}

TEST(CoreStateTest, TheFirstStartSeedsAndTheSecondChangesNothing) {
  TempDir dir;
  auto clock = std::make_shared<ManualClock>(5000);
  std::vector<uint32_t> announced;
  std::string first_board;
  {
    // opened lives only in this block, so the first Core is released before the same folder is
    // opened again.
    auto opened = open_core(dir.path(), clock, [&](uint32_t v) { announced.push_back(v); });
    ASSERT_TRUE(opened) << opened.error().debug();
    Core& core = *opened->core;
    EXPECT_EQ(opened->report.found_version, 0u);
    EXPECT_TRUE(opened->report.migration.migrated());

    first_board = board(core);
    EXPECT_EQ(core.store->with([](store::Connection& c) {
      return query_int(c, "SELECT COUNT(*) FROM widgets WHERE deleted = 0");
    }),
              3);
    // A value written after the first start shows later that the second one neither loses nor
    // resets it.
    ASSERT_TRUE(core.settings.put_setting("tasks.day_start_hour", "4"));
    // The one-time flush runs on the store Core holds.
    EXPECT_TRUE(core.store->with(
        [](store::Connection& c) { return c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"); }));
  }

  // One day in milliseconds: the clock goes from 5000 to 86405000, so a row stamped again by the
  // second start would differ from first_board.
  clock->advance(86'400'000);
  auto again = open_core(dir.path(), clock, [&](uint32_t v) { announced.push_back(v); });
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_FALSE(again->report.migration.migrated());
  EXPECT_FALSE(again->report.backup);
  // Both opens push into the same vector, so a single 24 means the first start announced once and
  // the second not at all.
  EXPECT_EQ(announced, std::vector<uint32_t>{24});
  EXPECT_EQ(board(*again->core), first_board);
  EXPECT_EQ(*again->core->settings.get("tasks.day_start_hour"), std::optional<std::string>("4"));
}

TEST(CoreStateTest, ARefusedDatabaseGivesNoCore) {
  TempDir dir;
  {
    // The inner block closes this connection before open_core runs.
    auto c = db::testing::database_at_version(db::database_path(dir.path()).string(), 24);
    // 30 lies above the 24 that the first test sees announced, which makes the database too new.
    db::testing::set_user_version(c, 30);
  }

  auto opened = open_core(dir.path(), std::make_shared<ManualClock>());

  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), CoreError::Kind::DatabaseTooNew);
}

}  // namespace
}  // namespace tobri::core
