// The alarm store on a real database: rows to records and back, the due
// list's bounds and order, the next due time, the purge's cutoff and the
// rows it never touches.
#include "core/alarms/sqlite_alarm_store.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "core/board/testing/board_db.h"
#include "core/db/testing/fixture.h"

namespace tobri::core::alarms {

// Exercises SqliteAlarmStore on a SQLite database by writing rows and comparing what its
// statements return or leave behind. Sound alarms go in through upsert; rows that a PluginAlarm
// could not hold, such as a negative count or an unknown state, go in as raw SQL. One test reads
// SQLite's own step counter to hold the cost of the stray select constant. PrintTo stands in the
// namespace of NextDue, outside the unnamed one, so that GoogleTest finds it by argument-dependent
// lookup and prints a failed comparison readably.
void PrintTo(const NextDue& due, std::ostream* out) {
  *out << "{at " << (due.at ? std::to_string(*due.at) : "none") << ", waiting " << due.waiting << "}";
}

namespace {

using board::testing::BoardDb;

// Uses next_at for the alarm's own time as well, and leaves the fields not set here at the
// defaults of PluginAlarm, which the tests count on when they compare whole alarms.
PluginAlarm alarm(std::string plugin, std::string key, int64_t next_at,
                  AlarmState state = AlarmState::Scheduled, int64_t updated_at = 1) {
  PluginAlarm a;
  a.plugin_id = std::move(plugin);
  a.key = std::move(key);
  a.at = next_at;
  a.title = "t";
  a.next_at = next_at;
  a.state = state;
  a.updated_at = updated_at;
  return a;
}

// Keeps the order of the alarms, so one comparison checks both which rows came and how they were
// sorted.
std::vector<std::string> keys(const std::vector<PluginAlarm>& alarms) {
  std::vector<std::string> out;
  for (const PluginAlarm& a : alarms) out.push_back(a.plugin_id + "/" + a.key);
  return out;
}

class AlarmStoreTest : public ::testing::Test {
 protected:
  // A raw row with the given max_repeats and state texts; everything else plain.
  void raw_row(const std::string& key, const std::string& max_repeats, const std::string& state) {
    // The count is pasted in unquoted, as an SQL number, so it can lie outside what a uint32_t
    // holds. The next time is always 5, so rows made here tie on it and sort by key.
    db_.exec("INSERT INTO plugin_alarms (plugin_id, key, at, title, max_repeats, repeats, next_at, "
             "state, updated_at) VALUES ('p', '" + key + "', 5, 't', " + max_repeats + ", 0, 5, '" +
             state + "', 1)");
  }

  // Has to stand before store_, whose initializer takes db_.store.
  BoardDb db_;
  SqliteAlarmStore store_{db_.store};
};

TEST_F(AlarmStoreTest, EveryFieldGoesInAndComesBackAndAnUpsertReplacesTheWholeRow) {
  PluginAlarm full = alarm("p", "k", 100, AlarmState::Ringing, 7);
  full.body = "b";
  full.repeat_every_ms = 60'000;
  // This is 2^32-1, the largest count read_count lets through; upsert widens it to 64 bits, so it
  // does not turn negative in the table.
  full.max_repeats = 4294967295u;
  full.repeats = 2;
  full.ringing_since = 90;
  full.starts_at = 120;
  full.completable = true;
  full.completed = true;
  full.full_screen = true;
  ASSERT_TRUE(store_.upsert(full));
  auto got = store_.get("p", "k");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, full);
  EXPECT_EQ(db_.dump("SELECT * FROM plugin_alarms"),
            "p|k|100|t|b|60000|4294967295|2|100|90|ringing|7|120|1|1|1\n");

  // The same plug-in id and key, now without the optional values: an update that skipped unset
  // fields would leave the old body or ringing start behind.
  const PluginAlarm plain = alarm("p", "k", 200);
  ASSERT_TRUE(store_.upsert(plain));
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM plugin_alarms"), 1);
  got = store_.get("p", "k");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, plain);

  // Keys compare by case, so "K" does not find "k"; a missing alarm is a success holding nothing.
  auto missing = store_.get("p", "K");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST_F(AlarmStoreTest, ARepeatCountOutsideUnsigned32BitsFailsTheWholeList) {
  // The upper bound itself still reads, so the failures below come from the added row alone.
  raw_row("ok", "4294967295", "scheduled");
  ASSERT_TRUE(store_.list_for_plugin("p"));
  for (const char* bad : {"-1", "4294967296"}) {
    // Clears the row of the previous round, since both rounds insert under the same key.
    db_.exec("DELETE FROM plugin_alarms WHERE key = 'bad'");
    raw_row("bad", bad, "scheduled");
    auto listed = store_.list_for_plugin("p");
    ASSERT_FALSE(listed) << bad;
    EXPECT_EQ(listed.error().kind(), CoreError::Kind::Storage) << bad;
  }
}

// The due list is what the tick reads every second: a row that does not
// read comes apart from it, named, and every other due row comes as ever.
TEST_F(AlarmStoreTest, TheDueListHandsARowThatDoesNotReadApart) {
  // The rows tie at next time 5 and sort by key as "bad", "before", "ringing". The damaged row is
  // thus read first, and the others come only if the loop goes on past it.
  raw_row("before", "0", "scheduled");
  for (const char* bad : {"-1", "4294967296"}) {
    db_.exec("DELETE FROM plugin_alarms WHERE key IN ('bad', 'ringing')");
    raw_row("bad", bad, "scheduled");
    raw_row("ringing", "0", "ringing");
    // Asking at exactly 5 also checks that an alarm is due at its next time, not only after it.
    auto due = store_.list_due(5);
    ASSERT_TRUE(due) << bad;
    EXPECT_EQ(keys(due->alarms), (std::vector<std::string>{"p/before", "p/ringing"})) << bad;
    ASSERT_EQ(due->unreadable.size(), 1u) << bad;
    EXPECT_EQ(due->unreadable[0].plugin_id, "p");
    EXPECT_EQ(due->unreadable[0].key, "bad");
    EXPECT_EQ(due->unreadable[0].error.kind(), CoreError::Kind::Storage);
    EXPECT_NE(due->unreadable[0].error.display().find("max_repeats"), std::string::npos)
        << due->unreadable[0].error.display();
  }
}

// A state no list takes is an outside edit as much as a count out of range:
// the due list hands it apart, so the tick tells of it; the plug-in's own
// list reads it as done.
TEST_F(AlarmStoreTest, StateTextsCompareExactlyAndUnknownOnesComeApartFromTheDueListAndReadAsDone) {
  // By byte order "Ringing" sorts before 'done' and "snoozed" after 'scheduled', so the two rows
  // are found by the open ranges at either end of the stray select. Neither matches the due
  // select, although their time 5 is past.
  raw_row("capital", "0", "Ringing");
  raw_row("odd", "0", "snoozed");
  auto due = store_.list_due(1'000);
  ASSERT_TRUE(due);
  EXPECT_TRUE(due->alarms.empty());
  ASSERT_EQ(due->unreadable.size(), 2u);
  EXPECT_EQ(due->unreadable[0].key, "capital");
  EXPECT_EQ(due->unreadable[1].key, "odd");
  for (const UnreadableAlarm& row : due->unreadable) {
    EXPECT_EQ(row.plugin_id, "p");
    EXPECT_EQ(row.error.kind(), CoreError::Kind::Storage);
    EXPECT_NE(row.error.display().find("name: state"), std::string::npos) << row.error.display();
  }
  auto listed = store_.list_for_plugin("p");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].state, AlarmState::Done);
  EXPECT_EQ((*listed)[1].state, AlarmState::Done);
}

// The tick looks for stray rows every second: in a healthy table the look
// takes as many steps beside 10,000 alarms as beside 10, in the table as
// created and in one an outside tool declared again without STRICT and
// NOT NULL.
TEST_F(AlarmStoreTest, TheLookForStrayRowsTakesAsManyStepsBesideTenThousandAlarmsAsBesideTen) {
  // Adds alarms k<from> to k<to>, with the number as their next time and the four valid states in
  // turn: 1 is missed, 2 ringing, 3 scheduled, 4 done. None is a stray row.
  const auto fill = [&](int from, int to) {
    db_.exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(to) +
             ") INSERT INTO plugin_alarms (plugin_id, key, at, title, max_repeats, repeats, next_at, state, "
             "updated_at) SELECT 'p', 'k' || i, i, 't', 0, 0, i, "
             "CASE i % 4 WHEN 0 THEN 'done' WHEN 1 THEN 'missed' WHEN 2 THEN 'ringing' ELSE 'scheduled' END, 1 FROM n");
  };
  // The steps of the look in one due list at 5,000.
  const auto steps = [&] {
    // Walks the connection's prepared statements for the one whose SQL holds a text found only in
    // the stray select. This relies on the statement staying in the cache after list_due returns.
    const auto stray = [](store::Connection& c) -> sqlite3_stmt* {
      for (sqlite3_stmt* s = sqlite3_next_stmt(c.handle(), nullptr); s; s = sqlite3_next_stmt(c.handle(), s)) {
        if (std::string_view(sqlite3_sql(s)).find("WHERE state IS NULL") != std::string_view::npos) return s;
      }
      return nullptr;
    };
    db_.store->with([&](store::Connection& c) {
      // The last argument 1 sets the counter back to zero, so the reading after list_due covers
      // that one run.
      if (sqlite3_stmt* s = stray(c)) sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 1);
    });
    auto due = store_.list_due(5'000);
    EXPECT_TRUE(due && due->unreadable.empty());
    return db_.store->with([&](store::Connection& c) {
      sqlite3_stmt* s = stray(c);
      // A statement that is not found gives -1, which the check for more than zero turns into a
      // failure; two missing ones would otherwise compare equal.
      return s ? sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 0) : -1;
    });
  };
  fill(1, 10);
  ASSERT_TRUE(store_.list_due(5'000));  // prepares the statement
  for (const bool loose : {false, true}) {
    SCOPED_TRACE(loose ? "loosened" : "as created");
    if (loose) {
      // Takes out the 10,000 alarms added by the first round, so the second also measures from
      // ten.
      db_.exec("DELETE FROM plugin_alarms WHERE rowid > 10");
      db::testing::loosen_table(db_.store->with([](store::Connection& c) {
        // The name is copied into a string while the connection is held, because SQLite owns the
        // memory behind the returned pointer.
        return std::string(sqlite3_db_filename(c.handle(), "main"));
      }), "plugin_alarms");
      ASSERT_TRUE(store_.list_due(5'000));  // prepares it again for the new declaration
    }
    const int small = steps();
    fill(11, 10'010);
    const int large = steps();
    EXPECT_GT(small, 0);
    EXPECT_EQ(small, large);
  }
}
TEST_F(AlarmStoreTest, RowsOfOlderSchemasReadTheirDefaults) {
  // Seven columns are left out, among them body, starts_at and full_screen. Their table defaults
  // have to read as the defaults of PluginAlarm for the comparison to hold.
  db_.exec("INSERT INTO plugin_alarms (plugin_id, key, at, title, max_repeats, repeats, next_at, "
           "state, updated_at) VALUES ('p', 'old', 5, 't', 0, 0, 5, 'scheduled', 1)");
  auto got = store_.get("p", "old");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, alarm("p", "old", 5));
}

TEST_F(AlarmStoreTest, TheDueListTakesDueScheduledAndEveryRingingAlarmInOrder) {
  // Both alarms have next time 50 and key "due", and "b" is stored first, so only sorting by
  // plug-in id puts "a" ahead.
  ASSERT_TRUE(store_.upsert(alarm("b", "due", 50)));
  ASSERT_TRUE(store_.upsert(alarm("a", "due", 50)));
  // With the list asked for at 100, this alarm sits on the inclusive bound and the next one, at
  // 101, just past it.
  ASSERT_TRUE(store_.upsert(alarm("a", "at-t", 100)));
  ASSERT_TRUE(store_.upsert(alarm("a", "after-t", 101)));
  // A next time of 5,000 lies far beyond 100; the alarm is listed because ringing ones are taken
  // whatever their time.
  ASSERT_TRUE(store_.upsert(alarm("a", "ringing-later", 5'000, AlarmState::Ringing)));
  ASSERT_TRUE(store_.upsert(alarm("a", "done", 10, AlarmState::Done)));
  ASSERT_TRUE(store_.upsert(alarm("a", "missed", 10, AlarmState::Missed)));
  auto due = store_.list_due(100);
  ASSERT_TRUE(due);
  EXPECT_EQ(keys(due->alarms), (std::vector<std::string>{"a/due", "b/due", "a/at-t", "a/ringing-later"}));
  EXPECT_TRUE(due->unreadable.empty());

  auto listed = store_.list_for_plugin("a");
  ASSERT_TRUE(listed);
  EXPECT_EQ(keys(*listed), (std::vector<std::string>{"a/done", "a/missed", "a/due", "a/at-t", "a/after-t",
                                                     "a/ringing-later"}));
}

TEST_F(AlarmStoreTest, TheNextDueTimeIsTheEarliestLaterThanTheOneAskedFor) {
  // A failed read is recorded with EXPECT and answered by an empty NextDue, as ASSERT cannot be
  // used in a function that returns a value.
  auto next_due = [this](int64_t after) {
    auto due = store_.next_due(after);
    EXPECT_TRUE(due) << due.error().debug();
    return due ? *due : NextDue{};
  };
  EXPECT_EQ(next_due(0), (NextDue{std::nullopt, false}));
  ASSERT_TRUE(store_.upsert(alarm("a", "done", 10, AlarmState::Done)));
  ASSERT_TRUE(store_.upsert(alarm("a", "missed", 20, AlarmState::Missed)));
  EXPECT_EQ(next_due(0), (NextDue{std::nullopt, false})) << "finished alarms wait for nothing";

  ASSERT_TRUE(store_.upsert(alarm("a", "held", 100)));
  ASSERT_TRUE(store_.upsert(alarm("b", "later", 300)));
  // The next time 50 plays no part while the alarm rings; only its ringing start counts.
  PluginAlarm ringing = alarm("a", "ringing", 50, AlarmState::Ringing);
  ringing.ringing_since = 150;  // moved on at 60,150
  ASSERT_TRUE(store_.upsert(ringing));
  struct Case {
    int64_t after;
    std::optional<int64_t> at;
  };
  // The bound is strict: after 99 the answer is 100, but after 100 it is 300. After 60,150 no time
  // is left, yet waiting stays true because alarms are still scheduled or ringing.
  for (const Case& c : {Case{99, 100}, Case{100, 300}, Case{300, 60'150}, Case{60'150, std::nullopt}}) {
    EXPECT_EQ(next_due(c.after), (NextDue{c.at, true})) << "after " << c.after;
  }
  // A ringing row without a start is due at once.
  ringing.ringing_since = std::nullopt;
  ASSERT_TRUE(store_.upsert(ringing));
  // The missing start counts as time 0, which is later than -1. After 100 it no longer is, so the
  // alarm scheduled at 300 answers below.
  EXPECT_EQ(next_due(-1), (NextDue{0, true}));
  EXPECT_EQ(next_due(100), (NextDue{300, true}));
}

TEST_F(AlarmStoreTest, PurgeDeletesOnlyThePluginsFinishedAlarmsBeforeTheCutoff) {
  const int64_t c = 1'000;
  // Changed at 999, one before the cutoff of 1,000, so this alarm goes, while "done-at-cutoff",
  // changed at 1,000 itself, stays.
  ASSERT_TRUE(store_.upsert(alarm("p", "done-old", 1, AlarmState::Done, c - 1)));
  ASSERT_TRUE(store_.upsert(alarm("p", "missed-old", 1, AlarmState::Missed, c - 1)));
  ASSERT_TRUE(store_.upsert(alarm("p", "done-at-cutoff", 1, AlarmState::Done, c)));
  // A change time of 0 is well before the cutoff, so it is the state alone that keeps this alarm
  // and the ringing one.
  ASSERT_TRUE(store_.upsert(alarm("p", "scheduled-old", 1, AlarmState::Scheduled, 0)));
  ASSERT_TRUE(store_.upsert(alarm("p", "ringing-old", 1, AlarmState::Ringing, 0)));
  ASSERT_TRUE(store_.upsert(alarm("q", "done-old", 1, AlarmState::Done, 0)));
  ASSERT_TRUE(store_.purge_finished("p", c));
  EXPECT_EQ(db_.dump("SELECT plugin_id, key FROM plugin_alarms ORDER BY plugin_id, key"),
            "p|done-at-cutoff\np|ringing-old\np|scheduled-old\nq|done-old\n");
}

TEST_F(AlarmStoreTest, DeleteSaysWhetherOneAlarmWent) {
  ASSERT_TRUE(store_.upsert(alarm("p", "k", 1)));
  // The same key under another plug-in: it has to outlast both deletes, which the final count of 1
  // shows.
  ASSERT_TRUE(store_.upsert(alarm("q", "k", 1)));
  auto first = store_.delete_alarm("p", "k");
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  auto again = store_.delete_alarm("p", "k");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM plugin_alarms"), 1);
}

}  // namespace
}  // namespace tobri::core::alarms
