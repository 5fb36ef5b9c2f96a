// The schema at version 24, read back from the engine (table_list,
// table_info, index_list, index_info, foreign_key_list) and compared with the
// tables as they are meant to be, for a new database and for databases
// migrated from every older version.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/base/testing/temp_dir.h"
#include "core/db/migrate.h"
#include "core/db/migrations.h"
#include "core/db/testing/fixture.h"

namespace tobri::core::db {
namespace {

using core::testing::TempDir;
using testing::checked;
using testing::database_at_version;
using testing::dump;

// One column as PRAGMA table_info reports it: name|type|notnull|default|pk.
struct Table {
  // Both lists are sorted by this name, which lets expect_current_schema pair the tables by
  // position.
  std::string name;
  // Kept in the order of the table itself, so a migrated table must have its columns in the same
  // order as a new one. For example, day|TEXT|1|''|0 is a TEXT column that is NOT NULL, defaults
  // to the empty string and is outside the primary key. A last number of 2 marks the second column
  // of a composite primary key.
  std::vector<std::string> columns;
  // Indexes made by CREATE INDEX: name|unique|partial|columns, then for a
  // partial index its condition.
  std::vector<std::string> indexes;
  // Columns with a UNIQUE constraint of their own.
  std::vector<std::string> unique_columns;
  // Foreign keys: from|table|to.
  std::vector<std::string> foreign_keys;
};

// Built on the first call and handed out by reference afterwards, since the same list is compared
// once for each starting version. The tables stand in name order, the order in which actual_schema
// reads them. A new table therefore belongs at its alphabetical place, or the comparison of names
// fails before any column is looked at.
const std::vector<Table>& expected_schema() {
  // The braces follow the fields of Table: name, columns, indexes, unique columns, foreign keys.
  // An empty pair means that the table must have none of that kind, not that the check is skipped.
  // As an example of an index, plugin_storage_live_key|1|1|plugin_id,widget_id,key|deleted = 0 is
  // unique and partial, spans three columns in that order and covers only the rows where deleted
  // is 0.
  static const std::vector<Table> tables = {
      {"music_favorites",
       {"id|TEXT|1|NULL|1", "video_id|TEXT|1|NULL|0", "title|TEXT|1|NULL|0", "artist|TEXT|1|NULL|0",
        "art_url|TEXT|0|NULL|0", "duration_ms|INTEGER|0|NULL|0", "liked_at|INTEGER|1|NULL|0",
        "updated_at|INTEGER|1|NULL|0", "deleted|INTEGER|1|0|0"},
       {"music_favorites_live_liked|0|0|deleted,liked_at"},
       {"video_id"},
       {}},
      {"music_recents",
       {"id|TEXT|1|NULL|1", "video_id|TEXT|1|NULL|0", "title|TEXT|1|NULL|0", "artist|TEXT|1|NULL|0",
        "art_url|TEXT|0|NULL|0", "duration_ms|INTEGER|0|NULL|0", "played_at|INTEGER|1|NULL|0",
        "updated_at|INTEGER|1|NULL|0", "deleted|INTEGER|1|0|0"},
       {"music_recents_live_played|0|0|deleted,played_at"},
       {"video_id"},
       {}},
      {"notes",
       {"id|TEXT|1|NULL|1", "body|TEXT|1|NULL|0", "created_at|INTEGER|1|NULL|0",
        "updated_at|INTEGER|1|NULL|0", "deleted|INTEGER|1|0|0", "widget_id|TEXT|0|NULL|0",
        "archived_at|INTEGER|0|NULL|0"},
       {"notes_live_widget|0|0|widget_id,deleted"},
       {},
       {"widget_id|widgets|id"}},
      {"pill_display_styles",
       {"display|TEXT|1|NULL|1", "style|TEXT|1|NULL|0", "updated_at|INTEGER|1|NULL|0"},
       {},
       {},
       {}},
      {"plugin_alarms",
       {"plugin_id|TEXT|1|NULL|1", "key|TEXT|1|NULL|2", "at|INTEGER|1|NULL|0",
        "title|TEXT|1|NULL|0", "body|TEXT|0|NULL|0", "repeat_every_ms|INTEGER|0|NULL|0",
        "max_repeats|INTEGER|1|NULL|0", "repeats|INTEGER|1|NULL|0", "next_at|INTEGER|1|NULL|0",
        "ringing_since|INTEGER|0|NULL|0", "state|TEXT|1|NULL|0", "updated_at|INTEGER|1|NULL|0",
        "starts_at|INTEGER|0|NULL|0", "completable|INTEGER|1|0|0", "completed|INTEGER|1|0|0",
        "full_screen|INTEGER|1|0|0"},
       {"plugin_alarms_state_next|0|0|state,next_at"},
       {},
       {}},
      {"plugin_files",
       {"handle|TEXT|1|NULL|1", "plugin_id|TEXT|1|NULL|0", "path|TEXT|1|NULL|0",
        "name|TEXT|1|NULL|0", "size|INTEGER|1|NULL|0", "picked_at|INTEGER|1|NULL|0"},
       {"plugin_files_plugin|0|0|plugin_id"},
       {},
       {}},
      {"plugin_grants",
       {"plugin_id|TEXT|1|NULL|1", "permission|TEXT|1|NULL|2", "state|TEXT|1|NULL|0",
        "updated_at|INTEGER|1|NULL|0"},
       {},
       {},
       {}},
      {"plugin_pill",
       {"plugin_id|TEXT|1|NULL|1", "claim|TEXT|1|NULL|0", "expires_at|INTEGER|0|NULL|0",
        "updated_at|INTEGER|1|NULL|0"},
       {},
       {},
       {}},
      {"plugin_storage",
       {"id|TEXT|1|NULL|1", "plugin_id|TEXT|1|NULL|0", "widget_id|TEXT|1|''|0", "key|TEXT|1|NULL|0",
        "value|TEXT|1|NULL|0", "updated_at|INTEGER|1|NULL|0", "deleted|INTEGER|1|0|0"},
       {"plugin_storage_live_key|1|1|plugin_id,widget_id,key|deleted = 0"},
       {},
       {}},
      {"plugins",
       {"id|TEXT|1|NULL|1", "manifest|TEXT|1|NULL|0", "source|TEXT|1|NULL|0",
        "enabled|INTEGER|1|1|0", "installed_at|INTEGER|1|NULL|0", "updated_at|INTEGER|1|NULL|0",
        "deleted|INTEGER|1|0|0", "blocked|TEXT|0|NULL|0"},
       {},
       {},
       {}},
      {"settings",
       {"key|TEXT|1|NULL|1", "value|TEXT|1|NULL|0", "updated_at|INTEGER|1|NULL|0"},
       {},
       {},
       {}},
      {"stat_days",
       {"plugin_id|TEXT|1|NULL|1", "metric|TEXT|1|NULL|2", "day|TEXT|1|NULL|3",
        "value|REAL|1|NULL|0"},
       {},
       {},
       {}},
      {"stat_events",
       {"id|TEXT|1|NULL|1", "plugin_id|TEXT|1|NULL|0", "metric|TEXT|1|NULL|0", "day|TEXT|1|NULL|0",
        "value|REAL|1|NULL|0", "at|INTEGER|1|NULL|0"},
       {"stat_events_day|0|0|day", "stat_events_metric_at|0|0|plugin_id,metric,at"},
       {},
       {}},
      {"tasks",
       {"id|TEXT|1|NULL|1", "title|TEXT|1|NULL|0", "done|INTEGER|1|0|0",
        "position|INTEGER|1|NULL|0", "created_at|INTEGER|1|NULL|0", "updated_at|INTEGER|1|NULL|0",
        "deleted|INTEGER|1|0|0", "widget_id|TEXT|0|NULL|0", "day|TEXT|1|''|0",
        "done_at|INTEGER|0|NULL|0", "estimate|INTEGER|0|NULL|0"},
       {"tasks_live_position|0|0|deleted,position",
        "tasks_live_widget|0|0|widget_id,deleted,position",
        "tasks_live_widget_day|0|0|widget_id,deleted,day"},
       {},
       {"widget_id|widgets|id"}},
      {"theme_presets",
       {"id|TEXT|1|NULL|1", "name|TEXT|1|NULL|0", "theme|TEXT|1|NULL|0",
        "created_at|INTEGER|1|NULL|0", "updated_at|INTEGER|1|NULL|0", "deleted|INTEGER|1|0|0"},
       {},
       {},
       {}},
      {"timer_sessions",
       {"id|TEXT|1|NULL|1", "phase|TEXT|1|NULL|0", "outcome|TEXT|1|NULL|0",
        "started_at|INTEGER|1|NULL|0", "ended_at|INTEGER|1|NULL|0", "elapsed_ms|INTEGER|1|NULL|0",
        "planned_ms|INTEGER|1|NULL|0", "task_id|TEXT|0|NULL|0", "note|TEXT|0|NULL|0",
        "updated_at|INTEGER|1|NULL|0", "deleted|INTEGER|1|0|0"},
       {"timer_sessions_live_ended|0|0|deleted,ended_at"},
       {},
       {}},
      {"timer_state",
       {"id|INTEGER|0|NULL|1", "status|TEXT|1|NULL|0", "duration_ms|INTEGER|1|NULL|0",
        "remaining_ms|INTEGER|1|NULL|0", "ends_at_ms|INTEGER|0|NULL|0",
        "updated_at|INTEGER|1|NULL|0", "finished_at_ms|INTEGER|0|NULL|0", "task_id|TEXT|0|NULL|0",
        "phase|TEXT|1|'focus'|0", "rounds|INTEGER|1|0|0", "focus_ms|INTEGER|0|NULL|0"},
       {},
       {},
       {}},
      {"widget_pins",
       {"widget_id|TEXT|1|NULL|1", "layer|TEXT|1|NULL|0", "x|INTEGER|1|NULL|0",
        "y|INTEGER|1|NULL|0", "w|INTEGER|1|NULL|0", "h|INTEGER|1|NULL|0",
        "holds_slot|INTEGER|1|1|0", "updated_at|INTEGER|1|NULL|0"},
       {},
       {},
       {}},
      {"widgets",
       {"id|TEXT|1|NULL|1", "kind|TEXT|1|NULL|0", "col|INTEGER|1|NULL|0", "row|INTEGER|1|NULL|0",
        "w|INTEGER|1|NULL|0", "h|INTEGER|1|NULL|0", "config|TEXT|1|'{}'|0",
        "created_at|INTEGER|1|NULL|0", "updated_at|INTEGER|1|NULL|0", "deleted|INTEGER|1|0|0",
        "plugin_id|TEXT|0|NULL|0", "page|INTEGER|1|0|0"},
       {"widgets_live|0|0|deleted"},
       {},
       {}},
  };
  return tables;
}

// Splits the output of dump into its rows. Empty text gives an empty list, which is how a table
// without indexes or foreign keys comes to equal the empty braces in expected_schema. The text
// must end in a line break, as the loop looks for one after each row.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    // For two rows "a" and "b", each with its line break, the text is 4 long: start goes 0, 2, 4
    // and the loop ends without adding an empty third entry.
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// The schema as the engine reports it, in the same shape as expected_schema.
std::vector<Table> actual_schema(store::Connection& c) {
  std::vector<Table> tables;
  // The filter drops the engine's own tables, whose names begin with sqlite_. Sorting by name
  // gives the order in which expected_schema is written.
  for (const auto& name : lines(dump(c,
                                     "SELECT name FROM sqlite_schema WHERE type = 'table' "
                                     "AND name NOT LIKE 'sqlite_%' ORDER BY name"))) {
    Table t;
    t.name = name;
    t.columns = lines(dump(c,
                           "SELECT name, type, \"notnull\", COALESCE(dflt_value, 'NULL'), pk "
                           "FROM pragma_table_info(" +
                               quoted(name) + ") ORDER BY cid"));
    for (const auto& index :
         lines(dump(c, "SELECT name, \"unique\", partial, origin FROM pragma_index_list(" +
                           quoted(name) + ") ORDER BY name"))) {
      // Cuts a row such as widgets_live|0|0|c at its bars into name, unique, partial and origin.
      // The last field has no bar after it: find then answers npos, substr takes the rest of the
      // text, and the loop ends.
      const auto fields = [&] {
        std::vector<std::string> f;
        std::size_t start = 0;
        for (;;) {
          const auto bar = index.find('|', start);
          f.push_back(index.substr(start, bar - start));
          if (bar == std::string::npos) break;
          start = bar + 1;
        }
        return f;
      }();
      const std::string& index_name = fields[0];
      const std::string& origin = fields[3];
      // group_concat joins the names as they arrive, so the inner query sorts them by seqno first.
      // The order matters, because an index on deleted,liked_at is a different one from
      // liked_at,deleted.
      auto columns = dump(c,
                          "SELECT group_concat(name, ',') FROM (SELECT name FROM "
                          "pragma_index_info(" +
                              quoted(index_name) + ") ORDER BY seqno)");
      columns.pop_back();  // the line break
      // Origin u is an index the engine made for a UNIQUE constraint. Its name is generated, so
      // only its columns are kept. Origin c comes from CREATE INDEX and is compared in full. The
      // remaining origin, pk, matches neither branch, since the primary key is already compared
      // through the last number of each column.
      if (origin == "u") {
        t.unique_columns.push_back(columns);
      } else if (origin == "c") {
        std::string entry = index_name + "|" + fields[1] + "|" + fields[2] + "|" + columns;
        // index_list tells that an index is partial but not on what condition, so the condition is
        // taken from the stored CREATE INDEX text.
        if (fields[2] == "1") {
          auto stmt = checked(
              c.prepare("SELECT sql FROM sqlite_schema WHERE name = " + quoted(index_name)));
          // The step must land on a row before column_text may be read.
          EXPECT_TRUE(checked(stmt.step()));
          const std::string text = stmt.column_text(0);
          // Keeps what follows the last "WHERE ", which is 6 characters with its blank, so a
          // statement ending in WHERE deleted = 0 adds deleted = 0. The search is case-sensitive
          // and the condition is compared as text, so a migration must write the keyword in
          // capitals and the condition with the same spacing as expected_schema.
          entry += "|" + text.substr(text.rfind("WHERE ") + 6);
        }
        t.indexes.push_back(entry);
      }
    }
    t.foreign_keys = lines(dump(c,
                                "SELECT \"from\", \"table\", \"to\" FROM "
                                "pragma_foreign_key_list(" +
                                    quoted(name) + ") ORDER BY id"));
    tables.push_back(std::move(t));
  }
  return tables;
}

// Works in two stages. The names are compared first with an ASSERT, which leaves this function on
// a mismatch, because the loop below uses one index for both lists and would otherwise pair
// unrelated tables or run past the end of the shorter list. The parts of each table are then
// compared with EXPECT, so one run reports all the differences.
void expect_current_schema(store::Connection& c) {
  const auto actual = actual_schema(c);
  const auto& expected = expected_schema();
  std::vector<std::string> actual_names, expected_names;
  for (const auto& t : actual) actual_names.push_back(t.name);
  for (const auto& t : expected) expected_names.push_back(t.name);
  ASSERT_EQ(actual_names, expected_names);

  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Names the table in the failure messages, which would otherwise show only the index i.
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(actual[i].columns, expected[i].columns);
    EXPECT_EQ(actual[i].indexes, expected[i].indexes);
    EXPECT_EQ(actual[i].unique_columns, expected[i].unique_columns);
    EXPECT_EQ(actual[i].foreign_keys, expected[i].foreign_keys);
  }
  // Every table is STRICT; there are no views and no triggers.
  EXPECT_EQ(dump(c,
                 "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' "
                 "AND name NOT LIKE 'sqlite_%' AND strict = 0"),
            "");
  // No rows give empty text, and a leftover view or trigger would show its name in the failure.
  EXPECT_EQ(dump(c, "SELECT name FROM sqlite_schema WHERE type IN ('view', 'trigger')"), "");
}

// Starts from 0, a database without a schema, and goes up to kSchemaVersion - 1, so each migration
// is run from several starting points or at least from the version just before it. All of them are
// held against the same expected list, which a new migration must be matched with.
TEST(SchemaTest, EveryStartingVersionEndsAtTheSameSchema) {
  for (uint32_t from = 0; from < kSchemaVersion; ++from) {
    SCOPED_TRACE(::testing::Message() << "from version " << from);
    TempDir dir;
    auto c = database_at_version(dir.file("tobri.db"), from);
    auto report = migrate_database(c);
    // An ASSERT ends the test, so once one starting version fails to migrate, the later ones are
    // not tried.
    ASSERT_TRUE(report) << report.error().debug();
    EXPECT_EQ(report->from_version, from);
    EXPECT_EQ(testing::query_int(c, "PRAGMA user_version"), kSchemaVersion);
    expect_current_schema(c);
    // timer_state holds at most its one row, id 1.
    EXPECT_TRUE(
        c.execute_batch("INSERT INTO timer_state (id, status, duration_ms, remaining_ms, "
                        "updated_at) VALUES (1, 'idle', 0, 0, 0)"));
    // The two inserts differ only in the id, so this failure comes from the 2 and not from a
    // missing column or a bad value.
    EXPECT_FALSE(
        c.execute_batch("INSERT INTO timer_state (id, status, duration_ms, "
                        "remaining_ms, updated_at) VALUES (2, 'idle', 0, 0, 0)"));
  }
}

}  // namespace
}  // namespace tobri::core::db
