// The alarm store on a real database: rows to records and back, the due
// list's bounds and order, the next due time, the purge's cutoff and the
// rows it never touches.
#include "core/alarms/sqlite_alarm_store.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/board/testing/board_db.h"

namespace tobri::core::alarms {

void PrintTo(const NextDue& due, std::ostream* out) {
  *out << "{at " << (due.at ? std::to_string(*due.at) : "none") << ", waiting " << due.waiting << "}";
}

namespace {

using board::testing::BoardDb;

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

std::vector<std::string> keys(const std::vector<PluginAlarm>& alarms) {
  std::vector<std::string> out;
  for (const PluginAlarm& a : alarms) out.push_back(a.plugin_id + "/" + a.key);
  return out;
}

class AlarmStoreTest : public ::testing::Test {
 protected:
  // A raw row with the given max_repeats and state texts; everything else plain.
  void raw_row(const std::string& key, const std::string& max_repeats, const std::string& state) {
    db_.exec("INSERT INTO plugin_alarms (plugin_id, key, at, title, max_repeats, repeats, next_at, "
             "state, updated_at) VALUES ('p', '" + key + "', 5, 't', " + max_repeats + ", 0, 5, '" +
             state + "', 1)");
  }

  BoardDb db_;
  SqliteAlarmStore store_{db_.store};
};

TEST_F(AlarmStoreTest, EveryFieldGoesInAndComesBackAndAnUpsertReplacesTheWholeRow) {
  PluginAlarm full = alarm("p", "k", 100, AlarmState::Ringing, 7);
  full.body = "b";
  full.repeat_every_ms = 60'000;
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

  const PluginAlarm plain = alarm("p", "k", 200);
  ASSERT_TRUE(store_.upsert(plain));
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM plugin_alarms"), 1);
  got = store_.get("p", "k");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, plain);

  auto missing = store_.get("p", "K");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST_F(AlarmStoreTest, ARepeatCountOutsideUnsigned32BitsFailsTheWholeList) {
  raw_row("ok", "4294967295", "scheduled");
  ASSERT_TRUE(store_.list_for_plugin("p"));
  for (const char* bad : {"-1", "4294967296"}) {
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
  raw_row("before", "0", "scheduled");
  for (const char* bad : {"-1", "4294967296"}) {
    db_.exec("DELETE FROM plugin_alarms WHERE key IN ('bad', 'ringing')");
    raw_row("bad", bad, "scheduled");
    raw_row("ringing", "0", "ringing");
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

TEST_F(AlarmStoreTest, StateTextsCompareExactlyAndUnknownOnesReadAsDone) {
  raw_row("capital", "0", "Ringing");
  raw_row("odd", "0", "snoozed");
  auto due = store_.list_due(1'000);
  ASSERT_TRUE(due);
  EXPECT_TRUE(due->alarms.empty());
  EXPECT_TRUE(due->unreadable.empty());
  auto listed = store_.list_for_plugin("p");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].state, AlarmState::Done);
  EXPECT_EQ((*listed)[1].state, AlarmState::Done);
}

TEST_F(AlarmStoreTest, RowsOfOlderSchemasReadTheirDefaults) {
  db_.exec("INSERT INTO plugin_alarms (plugin_id, key, at, title, max_repeats, repeats, next_at, "
           "state, updated_at) VALUES ('p', 'old', 5, 't', 0, 0, 5, 'scheduled', 1)");
  auto got = store_.get("p", "old");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, alarm("p", "old", 5));
}

TEST_F(AlarmStoreTest, TheDueListTakesDueScheduledAndEveryRingingAlarmInOrder) {
  ASSERT_TRUE(store_.upsert(alarm("b", "due", 50)));
  ASSERT_TRUE(store_.upsert(alarm("a", "due", 50)));
  ASSERT_TRUE(store_.upsert(alarm("a", "at-t", 100)));
  ASSERT_TRUE(store_.upsert(alarm("a", "after-t", 101)));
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
  PluginAlarm ringing = alarm("a", "ringing", 50, AlarmState::Ringing);
  ringing.ringing_since = 150;  // moved on at 60,150
  ASSERT_TRUE(store_.upsert(ringing));
  struct Case {
    int64_t after;
    std::optional<int64_t> at;
  };
  for (const Case& c : {Case{99, 100}, Case{100, 300}, Case{300, 60'150}, Case{60'150, std::nullopt}}) {
    EXPECT_EQ(next_due(c.after), (NextDue{c.at, true})) << "after " << c.after;
  }
  // A ringing row without a start is due at once.
  ringing.ringing_since = std::nullopt;
  ASSERT_TRUE(store_.upsert(ringing));
  EXPECT_EQ(next_due(-1), (NextDue{0, true}));
  EXPECT_EQ(next_due(100), (NextDue{300, true}));
}

TEST_F(AlarmStoreTest, PurgeDeletesOnlyThePluginsFinishedAlarmsBeforeTheCutoff) {
  const int64_t c = 1'000;
  ASSERT_TRUE(store_.upsert(alarm("p", "done-old", 1, AlarmState::Done, c - 1)));
  ASSERT_TRUE(store_.upsert(alarm("p", "missed-old", 1, AlarmState::Missed, c - 1)));
  ASSERT_TRUE(store_.upsert(alarm("p", "done-at-cutoff", 1, AlarmState::Done, c)));
  ASSERT_TRUE(store_.upsert(alarm("p", "scheduled-old", 1, AlarmState::Scheduled, 0)));
  ASSERT_TRUE(store_.upsert(alarm("p", "ringing-old", 1, AlarmState::Ringing, 0)));
  ASSERT_TRUE(store_.upsert(alarm("q", "done-old", 1, AlarmState::Done, 0)));
  ASSERT_TRUE(store_.purge_finished("p", c));
  EXPECT_EQ(db_.dump("SELECT plugin_id, key FROM plugin_alarms ORDER BY plugin_id, key"),
            "p|done-at-cutoff\np|ringing-old\np|scheduled-old\nq|done-old\n");
}

TEST_F(AlarmStoreTest, DeleteSaysWhetherOneAlarmWent) {
  ASSERT_TRUE(store_.upsert(alarm("p", "k", 1)));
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
