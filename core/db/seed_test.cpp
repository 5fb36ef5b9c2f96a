// First-run seeding on real databases: the default board, the re-homing of
// tasks and note pages older than the board, and that it happens only once.
#include "core/db/seed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/testing/manual_clock.h"
#include "core/base/testing/temp_dir.h"
#include "core/db/migrate.h"
#include "core/db/testing/fixture.h"

namespace tobri::core::db {
namespace {

using core::testing::ManualClock;
using core::testing::TempDir;
using testing::checked;
using testing::database_at_version;
using testing::dump;
using testing::exec;
using testing::query_int;
using testing::query_text;

// Seeds real databases through a SqliteStore and compares the rows of widgets, tasks and notes
// with what they should be. The fixture's open must run first, since it creates the store_ that
// the helpers and seed_default_board go through. Rows given for version 1 pass through the
// migrations, while rows for version 24 are added after them. The clock is set by hand to this
// value, so finding it in updated_at marks a row that the seeding touched.
constexpr int64_t kNow = 1'700'000'000'000;

class SeedTest : public ::testing::Test {
 protected:
  // A migrated database; rows_sql, when given, runs before it is migrated to
  // the current version (at version 1, before the board existed).
  void open(const std::string& rows_at_v1 = "", const std::string& rows_at_v24 = "") {
    auto c = database_at_version(dir_.file("tobri.db"), 1);
    if (!rows_at_v1.empty()) exec(c, rows_at_v1);
    checked(migrate_database(c));
    if (!rows_at_v24.empty()) exec(c, rows_at_v24);
    // The connection moves into the store, so from here on the database is reached through with.
    store_ = std::make_unique<store::SqliteStore>(std::move(c));
  }

  template <class F>
  auto with(F&& f) {
    return store_->with(std::forward<F>(f));
  }
  std::string dump_all() {
    return with([](store::Connection& c) {
      // All columns are read, updated_at included, so even a row that was merely stamped again
      // would make two dumps differ. Sorting by id keeps the text independent of storage order.
      return dump(c, "SELECT * FROM widgets ORDER BY id") +
             dump(c, "SELECT * FROM tasks ORDER BY id") +
             dump(c, "SELECT * FROM notes ORDER BY id");
    });
  }
  std::string tasks_widget() {
    return with([](store::Connection& c) {
      // The dereference needs a row to be there, so this helper is for use after a successful
      // seeding.
      return *query_text(c, "SELECT id FROM widgets WHERE kind = 'tasks'");
    });
  }
  std::string notes_widget() {
    return with([](store::Connection& c) {
      return *query_text(c, "SELECT id FROM widgets WHERE kind = 'notes'");
    });
  }

  TempDir dir_;
  ManualClock clock_{kNow};
  std::unique_ptr<store::SqliteStore> store_;
};

TEST_F(SeedTest, ANewDatabaseGetsTheDefaultBoard) {
  open();

  auto seeded = seed_default_board(*store_, clock_);
  ASSERT_TRUE(seeded) << seeded.error().debug();
  EXPECT_TRUE(*seeded);

  const std::string t = std::to_string(kNow);
  // The ids are new on each run and are left out of the text. Sorting by rowid shows the widgets
  // in insert order.
  EXPECT_EQ(with([](store::Connection& c) {
              return dump(c,
                          "SELECT kind, col, row, w, h, page, plugin_id, config, deleted, "
                          "created_at, updated_at FROM widgets ORDER BY rowid");
            }),
            "tasks|0|0|6|6|0|NULL|{}|0|" + t + "|" + t + "\n" + "timer|6|0|6|3|0|NULL|{}|0|" + t +
                "|" + t + "\n" + "notes|6|3|6|3|0|NULL|{}|0|" + t + "|" + t + "\n");
  // Only the form of the ids can be checked: a ULID is 26 characters long, and a distinct count of
  // 3 shows that no two are equal.
  EXPECT_EQ(with([](store::Connection& c) {
              return query_int(c, "SELECT COUNT(DISTINCT id) FROM widgets WHERE length(id) = 26");
            }),
            3);
  EXPECT_EQ(
      with([](store::Connection& c) { return query_int(c, "SELECT COUNT(*) FROM widget_pins"); }),
      0);
}

TEST_F(SeedTest, SeedingTwiceChangesNothing) {
  open();
  ASSERT_TRUE(seed_default_board(*store_, clock_));
  const std::string before = dump_all();
  // A minute later, anything the second call stamped would carry a different time and show in the
  // dump.
  clock_.advance(60'000);

  auto again = seed_default_board(*store_, clock_);

  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_FALSE(*again);
  EXPECT_EQ(dump_all(), before);
}

TEST_F(SeedTest, TasksAndTheEarliestLiveNoteOlderThanTheBoardAreRehomed) {
  open(
      "INSERT INTO tasks (id, title, position, created_at, updated_at, deleted) VALUES "
      "('t-live', 'a', 0, 1, 1, 0), ('t-deleted', 'b', 1, 1, 1, 1);"
      "INSERT INTO notes (id, body, created_at, updated_at, deleted) VALUES "
      "('n-deleted', 'x', 1, 1, 1),"                   // earliest, but deleted
      "('n-b', 'x', 5, 5, 0), ('n-a', 'x', 5, 5, 0),"  // tie on created_at: n-a first
      "('n-late', 'x', 9, 9, 0);");

  ASSERT_TRUE(seed_default_board(*store_, clock_));

  const std::string tw = tasks_widget();
  const std::string nw = notes_widget();
  const std::string t = std::to_string(kNow);
  // Both tasks move, the deleted one too, because the update of tasks sets no condition on
  // deleted.
  EXPECT_EQ(with([](store::Connection& c) {
              return dump(c, "SELECT id, widget_id, updated_at FROM tasks ORDER BY id");
            }),
            "t-deleted|" + tw + "|" + t + "\nt-live|" + tw + "|" + t + "\n");
  // Only n-a is moved and stamped; the other three keep their NULL and their old times 5, 1 and 9.
  EXPECT_EQ(with([](store::Connection& c) {
              return dump(c, "SELECT id, widget_id, updated_at FROM notes ORDER BY id");
            }),
            "n-a|" + nw + "|" + t + "\nn-b|NULL|5\nn-deleted|NULL|1\nn-late|NULL|9\n");
}

TEST_F(SeedTest, ABoardWhoseWidgetsWereAllDeletedStaysEmpty) {
  // The soft-deleted widget still counts, so the count is 1 and seed_in returns before it inserts
  // or moves anything. t-orphan stays as it was.
  open(
      "INSERT INTO tasks (id, title, position, created_at, updated_at) "
      "VALUES ('t-orphan', 'a', 0, 1, 1);",
      "INSERT INTO widgets (id, kind, col, row, w, h, created_at, updated_at, deleted) "
      "VALUES ('w-gone', 'tasks', 0, 0, 6, 6, 1, 2, 1);");
  const std::string before = dump_all();

  auto seeded = seed_default_board(*store_, clock_);

  ASSERT_TRUE(seeded) << seeded.error().debug();
  EXPECT_FALSE(*seeded);
  EXPECT_EQ(dump_all(), before);
}

TEST_F(SeedTest, AFailureRollsTheWholeSeedingBack) {
  // The note is needed for the failure: a row trigger fires only for rows that the update matches.
  open("INSERT INTO notes (id, body, created_at, updated_at) VALUES ('n1', 'x', 1, 1);");
  // The last statement of the seeding, the note's move, is made to fail.
  with([](store::Connection& c) {
    // RAISE(ABORT) undoes just its own statement and leaves the transaction open, so the three
    // widgets already inserted can only vanish through the rollback of the whole transaction.
    exec(c,
         "CREATE TRIGGER refuse_note_move BEFORE UPDATE OF widget_id ON notes "
         "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  });
  const std::string before = dump_all();

  auto seeded = seed_default_board(*store_, clock_);

  ASSERT_FALSE(seeded);
  EXPECT_EQ(seeded.error().kind(), CoreError::Kind::Storage);
  EXPECT_EQ(seeded.error().display(), "storage error: refused by the test");
  EXPECT_EQ(dump_all(), before);
  // Autocommit is on only while no transaction is open, so the failed one has really ended.
  EXPECT_TRUE(with([](store::Connection& c) { return c.is_autocommit(); }));
}

}  // namespace
}  // namespace tobri::core::db
