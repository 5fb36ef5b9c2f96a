// The migration runner on real database files: one transaction, all or
// nothing, the version rules, the reference check, and what the migrations
// that move data do to rows of older versions.
#include "core/db/migrate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/testing/temp_dir.h"
#include "core/db/migrations.h"
#include "core/db/testing/fixture.h"

namespace tobri::core::db {
namespace {

using core::testing::TempDir;
using testing::database_at_version;
using testing::dump;
using testing::exec;
using testing::query_int;
using testing::query_text;
using testing::set_user_version;

// Records the text of every statement the connection starts to run.
int record_statement(unsigned, void* ctx, void* p, void*) {
  // ctx is the vector handed to sqlite3_trace_v2, and for SQLITE_TRACE_STMT the p argument is the
  // prepared statement.
  auto* log = static_cast<std::vector<std::string>*>(ctx);
  // sqlite3_sql gives the text as prepared, without bound values, so it can be compared with the
  // runner's literals.
  log->emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(p)));
  return 0;
}

// Compares whole texts, so "COMMIT" inside a longer statement would not count.
int count_of(const std::vector<std::string>& log, const std::string& text) {
  int n = 0;
  for (const auto& line : log) n += line == text ? 1 : 0;
  return n;
}

// The name is pasted into the SQL unescaped, so pass plain table names without quotes.
bool table_exists(store::Connection& c, const std::string& name) {
  return query_int(c, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name = '" +
                          name + "'") == 1;
}

// Gives each test its own temporary folder and a database built to a chosen older version.
class MigrateTest : public ::testing::Test {
 protected:
  store::Connection at_version(uint32_t version) {
    return database_at_version(dir_.file("tobri.db"), version);
  }

  // As a fixture member it outlives the connections, which are locals of the test bodies.
  TempDir dir_;
};

// Traces the statements of a run from version 0 and counts the transaction's ends. One BEGIN
// DEFERRED and one COMMIT show that the 24 migrations were not committed one by one.
TEST_F(MigrateTest, ANewDatabaseGetsEveryMigrationInOneTransaction) {
  auto c = at_version(0);
  std::vector<std::string> log;
  sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, record_statement, &log);
  std::vector<uint32_t> announced;

  auto report = migrate_database(c, [&](uint32_t v) { announced.push_back(v); });
  // Tracing stops before log goes out of scope, since c is declared earlier and is destroyed
  // later. It also keeps the queries below out of the log.
  sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr);

  ASSERT_TRUE(report) << report.error().debug();
  EXPECT_EQ(report->from_version, 0u);
  EXPECT_EQ(report->to_version, kSchemaVersion);
  EXPECT_TRUE(report->migrated());
  // Compares the whole vector, so a second call of the hook would fail here as well as a wrong
  // version.
  EXPECT_EQ(announced, std::vector<uint32_t>{kSchemaVersion});
  EXPECT_EQ(count_of(log, "BEGIN DEFERRED"), 1);
  EXPECT_EQ(count_of(log, "COMMIT"), 1);
  // A literal rather than kSchemaVersion, so adding a migration means changing this line too.
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), 24);
  EXPECT_EQ(query_int(c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_int(c, "PRAGMA busy_timeout"), 5000);
}

TEST_F(MigrateTest, AtTheCurrentVersionOnlyTheCheckAndForeignKeysRun) {
  auto c = at_version(kSchemaVersion);
  // Switched off by hand so that the final 1 can come from nothing but the migrate_database call.
  exec(c, "PRAGMA foreign_keys = OFF");
  bool announced = false;

  auto report = migrate_database(c, [&](uint32_t) { announced = true; });

  ASSERT_TRUE(report) << report.error().debug();
  EXPECT_FALSE(report->migrated());
  EXPECT_FALSE(announced);
  EXPECT_EQ(query_int(c, "PRAGMA foreign_keys"), 1);
}

TEST_F(MigrateTest, StoredVersionsOutsideTheKnownRangeAreRefused) {
  // With versions 0 to 24 accepted, 25 is the nearest one above the range. Raising kSchemaVersion
  // makes 25 valid and this value has to move with it.
  for (int64_t stored : {int64_t{-3}, int64_t{25}}) {
    SCOPED_TRACE(stored);
    // A fresh folder for each round, so the second value does not meet the file of the first.
    TempDir dir;
    auto c = testing::checked(store::Connection::open(dir.file("tobri.db")));
    set_user_version(c, stored);

    auto report = migrate_database(c);

    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind(), CoreError::Kind::Migration);
    EXPECT_EQ(query_int(c, "PRAGMA user_version"), stored);
    // Migration 1 creates tasks, so its absence shows that the refusal came before any migration
    // ran.
    EXPECT_FALSE(table_exists(c, "tasks"));
  }
}

TEST_F(MigrateTest, AFailingMigrationLeavesTheOldVersionAndContents) {
  // Migration 7 parses every preset style as JSON; one that is not makes it
  // fail after migration 7 has already created theme_presets.
  auto c = at_version(5);
  // Version 5 still has pill_presets and no panel_presets. The widget row is there to be compared
  // before and after, the preset to make json(style) raise an error.
  exec(c,
       "INSERT INTO widgets (id, kind, size, col, row, created_at, updated_at) "
       "VALUES ('w1', 'tasks', 'M', 1, 1, 10, 10);"
       "INSERT INTO pill_presets (id, name, style, created_at, updated_at) "
       "VALUES ('p1', 'Broken', 'not json', 1, 1);");
  const std::string widgets_before = dump(c, "SELECT * FROM widgets ORDER BY id");

  auto report = migrate_database(c);

  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().kind(), CoreError::Kind::Migration);
  const std::string text = report.error().display();
  // The three searches match the three parts of the runner's message: what was running, the
  // engine's text and the SQL.
  EXPECT_NE(text.find("migration 7"), std::string::npos) << text;
  EXPECT_NE(text.find("malformed JSON"), std::string::npos) << text;
  EXPECT_NE(text.find("CREATE TABLE theme_presets"), std::string::npos) << text;
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), 5);
  // Autocommit is back on once the transaction has ended; a skipped rollback would leave it off.
  EXPECT_TRUE(c.is_autocommit());
  EXPECT_FALSE(table_exists(c, "panel_presets"));  // migration 6 is undone too
  EXPECT_FALSE(table_exists(c, "theme_presets"));
  EXPECT_TRUE(table_exists(c, "pill_presets"));
  EXPECT_EQ(dump(c, "SELECT * FROM widgets ORDER BY id"), widgets_before);
}

// Migration 24 just adds a table, so the dangling widget_id values reach the check untouched. One
// task and one note give the count of 2. The inserts need foreign keys to be unenforced on this
// connection.
TEST_F(MigrateTest, BrokenReferencesAreCountedAndRefusedAfterCommitting) {
  auto c = at_version(23);
  exec(c,
       "INSERT INTO tasks (id, title, position, created_at, updated_at, widget_id) "
       "VALUES ('t1', 'a', 0, 1, 1, 'no-such-widget');"
       "INSERT INTO notes (id, body, created_at, updated_at, widget_id) "
       "VALUES ('n1', '', 1, 1, 'no-such-widget');");

  auto report = migrate_database(c);

  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().kind(), CoreError::Kind::InvalidState);
  EXPECT_EQ(report.error().display(), "database has 2 broken references after migrating");
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), 24);  // the migration stays committed
}

// Version 4 had workspaces; migration 5 keeps one and soft-deletes what hung
// off the others.
struct WorkspaceCase {
  // Becomes the suffix of the test's name, for which GoogleTest accepts letters, digits and
  // underscores.
  const char* name;
  const char* active;      // value of 'workspaces.active', or nullptr
  const char* workspaces;  // VALUES rows (id, name, position, created_at, updated_at, deleted)
  const char* kept;        // the workspace whose rows stay live, or "" for none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WorkspaceCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const WorkspaceCase& wc, std::ostream* os) { *os << wc.name; }

class WorkspaceCollapseTest : public MigrateTest,
                              public ::testing::WithParamInterface<WorkspaceCase> {};

// Builds the same small board for each case at version 4, migrates to the newest version and
// compares which rows are still live. The id prefixes w-, t- and n- tie each row to its workspace.
TEST_P(WorkspaceCollapseTest, OneWorkspaceKeepsItsRows) {
  const WorkspaceCase& wc = GetParam();
  auto c = at_version(4);
  exec(c, std::string("INSERT INTO workspaces VALUES ") + wc.workspaces);
  // Without the row, the subquery in migration 5 gives NULL. No id IS NULL, so position and then
  // id decide.
  if (wc.active != nullptr) {
    exec(c,
         std::string("INSERT INTO settings VALUES ('workspaces.active', '") + wc.active + "', 1)");
  }
  // Shows that migration 5 removes the one workspace key and leaves other settings alone.
  exec(c, "INSERT INTO settings VALUES ('other.key', 'stays', 1)");
  // One widget per workspace (named after it), a task and a note on each, and
  // a task and a note that belong to no widget.
  exec(c,
       "INSERT INTO widgets (id, workspace_id, kind, size, col, row, created_at, updated_at) "
       "SELECT 'w-' || id, id, 'tasks', 'S', 0, 0, 1, 1 FROM workspaces;"
       "INSERT INTO tasks (id, title, position, created_at, updated_at, widget_id) "
       "SELECT 't-' || id, 'x', 0, 1, 1, 'w-' || id FROM workspaces;"
       "INSERT INTO notes (id, body, created_at, updated_at, widget_id) "
       "SELECT 'n-' || id, 'x', 1, 1, 'w-' || id FROM workspaces;"
       "INSERT INTO tasks (id, title, position, created_at, updated_at) "
       "VALUES ('_orphan', 'x', 0, 1, 1);"
       "INSERT INTO notes (id, body, created_at, updated_at) VALUES ('_orphan', 'x', 1, 1);");

  auto report = migrate_database(c);
  ASSERT_TRUE(report) << report.error().debug();

  // A std::string, because the concatenations below would not compile on two plain char pointers.
  const std::string kept = wc.kept;
  const std::string expected_live_widgets = kept.empty() ? "" : "w-" + kept + "\n";
  EXPECT_EQ(dump(c, "SELECT id FROM widgets WHERE deleted = 0 ORDER BY id"), expected_live_widgets);
  // The row named _orphan has a NULL widget_id, which no IN list matches, so it stays live in each
  // case. It comes first because an underscore sorts before lowercase letters.
  EXPECT_EQ(dump(c, "SELECT id FROM tasks WHERE deleted = 0 ORDER BY id"),
            "_orphan\n" + (kept.empty() ? "" : "t-" + kept + "\n"));
  EXPECT_EQ(dump(c, "SELECT id FROM notes WHERE deleted = 0 ORDER BY id"),
            "_orphan\n" + (kept.empty() ? "" : "n-" + kept + "\n"));
  // What was soft-deleted was stamped with the migration's time.
  EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM tasks WHERE deleted = 1 AND updated_at = 1"), 0);
  EXPECT_FALSE(table_exists(c, "workspaces"));
  EXPECT_EQ(dump(c, "SELECT key FROM settings ORDER BY key"), "other.key\n");
}

// In ActiveDeleted, a is filtered out as deleted, d has position 0 and b and c have 1, so d wins.
// In NoSettingTieOnPosition both are at 2 and y sorts before z. In NoLiveWorkspace nothing is
// chosen and no widget stays live.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceCollapseTest,
    ::testing::Values(
        WorkspaceCase{"ActiveSecond", "b", "('a', 'A', 0, 1, 1, 0), ('b', 'B', 1, 1, 1, 0)", "b"},
        // The active one is deleted: the first live one by position, then id.
        WorkspaceCase{"ActiveDeleted", "a",
                      "('a', 'A', 0, 1, 1, 1), ('c', 'C', 1, 1, 1, 0), ('b', 'B', 1, 1, 1, 0),"
                      "('d', 'D', 0, 1, 1, 0)",
                      "d"},
        WorkspaceCase{"NoSettingTieOnPosition", nullptr,
                      "('z', 'Z', 2, 1, 1, 0), ('y', 'Y', 2, 1, 1, 0)", "y"},
        WorkspaceCase{"NoLiveWorkspace", "a", "('a', 'A', 0, 1, 1, 1), ('b', 'B', 1, 1, 1, 1)",
                      ""}),
    [](const auto& info) { return std::string(info.param.name); });

// One row per size letter, with positions that show the scaling: m at (1, 1) lands on (3, 3) as 6
// x 3, and l at (2, 0) on (6, 0) as 6 x 6.
TEST_F(MigrateTest, Version7SizesBecomeCellRectangles) {
  auto c = at_version(7);
  exec(c,
       "INSERT INTO widgets (id, kind, size, col, row, config, created_at, updated_at, deleted) "
       "VALUES ('s', 'timer', 'S', 0, 0, '{}', 5, 6, 0),"
       "       ('m', 'tasks', 'M', 1, 1, '{}', 5, 6, 0),"
       "       ('l', 'notes', 'L', 2, 0, '{}', 5, 6, 1)");

  auto report = migrate_database(c);
  ASSERT_TRUE(report) << report.error().debug();

  // The soft-deleted l is converted too, and 5 and 6 show that the timestamps are carried over.
  // NULL and 0 at the end are what migrations 14 and 22 give existing rows.
  EXPECT_EQ(dump(c,
                 "SELECT id, kind, col, row, w, h, created_at, updated_at, deleted, plugin_id, "
                 "page FROM widgets ORDER BY id"),
            "l|notes|6|0|6|6|5|6|1|NULL|0\n"
            "m|tasks|3|3|6|3|5|6|0|NULL|0\n"
            "s|timer|0|0|3|3|5|6|0|NULL|0\n");
}

// The space in the pill style is gone afterwards because json() minifies its input. The values go
// in by column order, so q is soft-deleted and still has to arrive as a theme.
TEST_F(MigrateTest, Version6PresetsBecomeThemes) {
  auto c = at_version(6);
  exec(c,
       "INSERT INTO pill_presets VALUES ('p', 'Pill', '{\"w\": 1}', 1, 2, 0);"
       "INSERT INTO panel_presets VALUES ('q', 'Panel', '{\"blur\":3}', 3, 4, 1);");

  auto report = migrate_database(c);
  ASSERT_TRUE(report) << report.error().debug();

  EXPECT_EQ(dump(c, "SELECT * FROM theme_presets ORDER BY id"),
            "p|Pill|{\"pill\":{\"w\":1},\"panel\":{}}|1|2|0\n"
            "q|Panel|{\"pill\":{},\"panel\":{\"blur\":3}}|3|4|1\n");
}

// Sets TZ for one test so that local dates differ from UTC ones.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // Copied into a string because the pointer from getenv may not survive the setenv that
    // follows.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again, so the engine's local time conversion follows the new
    // value.
    tzset();
  }
  // Runs on an early return from a failed ASSERT as well, so the zone does not leak into later
  // tests of the process.
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set at all, which is restored with unsetenv; a TZ set to an empty text
  // is kept apart from that.
  std::optional<std::string> old_;
};

TEST_F(MigrateTest, Version8TasksGetTheirLocalDayAndDoneTime) {
  // POSIX writes the offset as what is added to local time to reach UTC, so minus 14 lies ahead of
  // it. The zone must be in place before the migration runs, as migration 9 computes the day.
  ScopedTimeZone zone("XYZ-14");  // UTC+14, no time-zone data needed
  auto c = at_version(8);
  // 2024-03-10T12:00:00Z is already 2024-03-11 at UTC+14.
  exec(c,
       "INSERT INTO tasks (id, title, done, position, created_at, updated_at) "
       "VALUES ('done', 'a', 1, 0, 1710072000000, 1710080000000),"
       "       ('open', 'b', 0, 1, 1710072000000, 1710090000000)");

  auto report = migrate_database(c);
  ASSERT_TRUE(report) << report.error().debug();

  // Noon plus 14 hours is 02:00 on the next day, hence the 11th. done_at is taken from updated_at
  // for the finished task and stays NULL for the open one.
  EXPECT_EQ(dump(c, "SELECT id, day, done_at, estimate FROM tasks ORDER BY id"),
            "done|2024-03-11|1710080000000|NULL\n"
            "open|2024-03-11|NULL|NULL\n");
}

}  // namespace
}  // namespace tobri::core::db
