// The plug-in store on a real database: the plug-in rows and their order,
// rows that no longer read, the removal with everything a plug-in owns (and
// its rollback), grants, storage rows, pill claims and picked files, and
// the listener told of the writes that may change whether a plug-in is usable.
#include "core/plugins/sqlite_plugin_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "core/plugins/manifest_json.h"
#include "core/plugins/testing/plugin_db.h"
#include "core/plugins/validate.h"

namespace tobri::core::plugins {
namespace {

using db::testing::checked;
using testing::manifest_text;

// Builds a plug-in whose manifest has been through validate_manifest, so a copy read back from the
// database can be compared with it whole. Both times are set to installed_at, and blocked stays
// empty.
InstalledPlugin record(const std::string& id, int64_t installed_at, bool enabled = true) {
  InstalledPlugin p;
  p.manifest = checked(validate_manifest(manifest_text(id)));
  p.id = id;
  p.source = PluginSource::folder("/p/" + id);
  p.enabled = enabled;
  p.installed_at = installed_at;
  p.updated_at = installed_at;
  return p;
}

std::vector<std::string> ids(const std::vector<InstalledPlugin>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.id);
  return out;
}

// The test framework builds a new fixture object for each test, so each one starts with its own
// PluginDb and no rows left by another.
class PluginStoreTest : public ::testing::Test {
 protected:
  void put(const std::string& id, int64_t installed_at = 1, bool enabled = true) {
    // A failed ASSERT leaves only this helper, not the test that called it; the test is still
    // marked as failed.
    ASSERT_TRUE(store().upsert_plugin(record(id, installed_at, enabled)));
  }
  SqlitePluginStore& store() { return *db.plugins; }
  testing::PluginDb db;
};

TEST_F(PluginStoreTest, ListsLivePluginsByInstalledTimeThenIdAndReadsThemBackWhole) {
  EXPECT_TRUE(checked(store().list_plugins()).plugins.empty());
  put("com.example.zed", 10);
  // bee goes in before ant with the same time, 20, so the expected ant, bee order can only come
  // from the id and not from insertion order.
  put("com.example.bee", 20);
  put("com.example.ant", 20);
  // With time 5 this one would head the list if removed rows were not filtered out.
  put("com.example.gone", 5);
  ASSERT_TRUE(checked(store().remove("com.example.gone", 30)));

  const PluginList list = checked(store().list_plugins());
  EXPECT_EQ(ids(list.plugins), (std::vector<std::string>{"com.example.zed", "com.example.ant", "com.example.bee"}));
  EXPECT_TRUE(list.unreadable.empty());
  EXPECT_EQ(list.plugins[0], record("com.example.zed", 10));
  EXPECT_FALSE(checked(store().get_plugin("com.example.gone")));
  // The stored manifest is the written form: "widget" and "permissions" always, no empty sections.
  EXPECT_EQ(db.dump("SELECT manifest FROM plugins WHERE id = 'com.example.ant'"),
            write_manifest(record("com.example.ant", 0).manifest) + "\n");
}

TEST_F(PluginStoreTest, ARowThatNoLongerReadsIsHandedBackBesideTheList) {
  put("com.example.good", 1);
  put("com.example.bad", 2);
  put("com.example.odd", 3, false);
  // The rows are damaged with raw SQL because upsert_plugin only writes texts made by
  // write_manifest and write_source. One row gets text that is not JSON, the other sound JSON with
  // an unknown kind.
  db.exec("UPDATE plugins SET manifest = '{not json' WHERE id = 'com.example.bad'");
  db.exec("UPDATE plugins SET source = '{\"kind\":\"usb\"}' WHERE id = 'com.example.odd'");

  const PluginList list = checked(store().list_plugins());
  EXPECT_EQ(ids(list.plugins), std::vector<std::string>{"com.example.good"});
  ASSERT_EQ(list.unreadable.size(), 2u);
  EXPECT_EQ(list.unreadable[0].id, "com.example.bad");
  EXPECT_TRUE(is_unreadable_row(list.unreadable[0].error));
  // The index is the column position in the select: 1 is the manifest, broken for bad, and 2 the
  // source, broken for odd.
  EXPECT_NE(list.unreadable[0].error.display().find("index: 1"), std::string::npos);
  EXPECT_NE(list.unreadable[1].error.display().find("index: 2"), std::string::npos);

  // The same row that the list sets aside is an outright error when asked for alone, and not an
  // empty optional.
  auto bad = store().get_plugin("com.example.bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), CoreError::Kind::Storage);
  EXPECT_TRUE(is_unreadable_row(bad.error()));

  // Their switch and install time still read; a removed row has none.
  EXPECT_EQ(checked(store().get_plugin_state("com.example.bad")), (PluginRowState{true, 2}));
  EXPECT_EQ(checked(store().get_plugin_state("com.example.odd")), (PluginRowState{false, 3}));
  // Removal works on an unreadable row too, since it goes by id and does not parse the texts.
  ASSERT_TRUE(checked(store().remove("com.example.odd", 4)));
  EXPECT_EQ(checked(store().get_plugin_state("com.example.odd")), std::nullopt);
  EXPECT_EQ(checked(store().get_plugin_state("com.example.none")), std::nullopt);
}

TEST_F(PluginStoreTest, EnablingAndBlockingMatchOnlyLiveRows) {
  put("com.example.a", 1);
  EXPECT_TRUE(checked(store().set_enabled("com.example.a", true, 50)));  // unchanged flag still counts
  EXPECT_EQ(checked(store().get_plugin("com.example.a"))->updated_at, 50);

  // A block switches the plug-in off; lifting it below clears the reason but leaves the switch
  // off, so both steps expect enabled to be false.
  EXPECT_TRUE(checked(store().set_blocked("com.example.a", std::string("malware"), 60)));
  auto blocked = *checked(store().get_plugin("com.example.a"));
  EXPECT_FALSE(blocked.enabled);
  EXPECT_EQ(blocked.blocked, "malware");
  EXPECT_TRUE(checked(store().set_blocked("com.example.a", std::nullopt, 70)));
  auto lifted = *checked(store().get_plugin("com.example.a"));
  EXPECT_FALSE(lifted.enabled);
  EXPECT_EQ(lifted.blocked, std::nullopt);

  // Runs the same three calls against an id that was never stored and then against one removed at
  // 80. All must give false, so a removed row is treated like an absent one.
  for (const char* id : {"com.example.none", "com.example.a"}) {
    if (std::string(id) == "com.example.a") {
      ASSERT_TRUE(checked(store().remove(id, 80)));
    }
    EXPECT_FALSE(checked(store().set_enabled(id, true, 90))) << id;
    EXPECT_FALSE(checked(store().set_blocked(id, std::string("x"), 90))) << id;
    EXPECT_FALSE(checked(store().remove(id, 90))) << id;
  }
}

// Two plug-ins get the same set of rows, so that each removal can be checked both for what goes
// and for what has to stay.
class RemovalTest : public PluginStoreTest {
 protected:
  // Rows of every kind for two plug-ins, a and b.
  void SetUp() override {
    for (const std::string p : {"com.example.a", "com.example.b"}) {
      put(p);
      ASSERT_TRUE(store().set_grant(p, "network", GrantState::Granted, 1));
      ASSERT_TRUE(store().storage_set("s-" + p, p, "", "k", "1", 1));
      ASSERT_TRUE(store().pill_set({p, "hi", std::nullopt, std::nullopt, std::nullopt, 1}));
      ASSERT_TRUE(store().file_add({"f-" + p, p, "/a.txt", "a.txt", 3, 1}));
      db.widget("w-" + p, "plugin", 0, 0, 0, 2, 2, p);
      // The statistics and alarm rows are inserted with raw SQL, as the plug-in store has no
      // method that writes them; it only deletes them in remove().
      db.exec("INSERT INTO stat_events (id, plugin_id, metric, day, value, at) VALUES ('e-" + p + "', '" + p +
              "', 'm', '2024-01-01', 1, 1)");
      db.exec("INSERT INTO stat_days (plugin_id, metric, day, value) VALUES ('" + p + "', 'm', '2024-01-01', 1)");
      db.exec("INSERT INTO plugin_alarms (plugin_id, key, at, title, max_repeats, repeats, next_at, state, "
              "updated_at) VALUES ('" + p + "', 'k', 1, 't', 0, 0, 1, 'scheduled', 1)");
    }
    // A widget of another kind that happens to carry the id stays.
    db.widget("w-tasks", "tasks", 0, 4, 0, 3, 2, "com.example.a");
  }

  // What a plug-in owns, one line per table.
  std::string owned(const std::string& p) {
    const std::string where = " WHERE plugin_id = '" + p + "'";
    // Tables with a deleted flag are dumped with flag and time, the others as a row count. One
    // string then shows both what was marked and what was dropped, and two states can be compared
    // with a single EXPECT_EQ.
    return db.dump("SELECT deleted, updated_at FROM plugins WHERE id = '" + p + "'") +
           db.dump("SELECT id, deleted, updated_at FROM widgets" + where + " ORDER BY id") +
           db.dump("SELECT id, deleted, updated_at FROM plugin_storage" + where) +
           db.dump("SELECT COUNT(*) FROM plugin_pill" + where) + db.dump("SELECT COUNT(*) FROM plugin_grants" + where) +
           db.dump("SELECT COUNT(*) FROM plugin_files" + where) + db.dump("SELECT COUNT(*) FROM stat_events" + where) +
           db.dump("SELECT COUNT(*) FROM stat_days" + where) + db.dump("SELECT COUNT(*) FROM plugin_alarms" + where);
  }
};

TEST_F(RemovalTest, RemovesEverythingThePluginOwnsAndNothingElse) {
  // Taken before the removal, so that b's rows are compared with their own earlier state, times
  // included.
  const std::string b_before = owned("com.example.b");
  ASSERT_TRUE(checked(store().remove("com.example.a", 99)));

  EXPECT_EQ(owned("com.example.a"),
            "1|99\n"                           // plugins: soft-deleted
            "w-com.example.a|1|99\nw-tasks|0|1\n"  // only its plug-in widget
            "s-com.example.a|1|99\n"           // storage: soft-deleted
            "0\n0\n0\n0\n0\n0\n");             // pill, grants, files, events, days, alarms
  EXPECT_EQ(owned("com.example.b"), b_before);
  EXPECT_FALSE(checked(store().remove("com.example.a", 100)));

  // A later install starts afresh: live again, no grants, old values stay deleted.
  put("com.example.a", 200);
  // Installing again sets deleted back to 0 on the same plugins row, but the grants are gone and
  // the stored value of k stays marked as deleted.
  EXPECT_TRUE(checked(store().get_plugin("com.example.a")));
  EXPECT_TRUE(checked(store().list_grants("com.example.a")).empty());
  EXPECT_EQ(checked(store().storage_get("com.example.a", "", "k")), std::nullopt);
}

TEST_F(RemovalTest, AFailingStepRollsTheWholeRemovalBack) {
  const std::string before = owned("com.example.a");
  // plugin_alarms is the last table that remove() deletes from, so the earlier updates and deletes
  // have run by the time this trigger aborts. Only a full rollback can restore the dump taken
  // before.
  db.exec("CREATE TRIGGER refuse BEFORE DELETE ON plugin_alarms BEGIN SELECT RAISE(ABORT, 'alarms refuse'); END");

  auto removed = store().remove("com.example.a", 99);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind(), CoreError::Kind::Storage);
  EXPECT_NE(removed.error().display().find("alarms refuse"), std::string::npos);
  EXPECT_EQ(owned("com.example.a"), before);
  // The connection is usable afterwards, outside any transaction.
  EXPECT_TRUE(store().set_grant("com.example.a", "files", GrantState::Denied, 5));
}

TEST_F(PluginStoreTest, GrantListsKeepOnlyTheirOwnRows) {
  const std::string p = "com.example.a";
  // Each key is paired with a state that tests one rule: "GRANTED" and "Ask" fail because state
  // names are matched by exact case, "camera" is no known permission, and the "Service:" spelling
  // shows that the key prefix ignores case.
  for (const auto& [key, state] : std::vector<std::pair<std::string, std::string>>{
           {"files", "denied"}, {"network", "GRANTED"}, {"camera", "granted"},
           {"service:acme.reader/list@1:read", "granted"}, {"Service:acme.reader/list@1:write", "ask"},
           {"service:acme.reader/list@1:x", "Ask"}}) {
    db.exec("INSERT INTO plugin_grants (plugin_id, permission, state, updated_at) VALUES ('" + p + "', '" + key +
            "', '" + state + "', 1)");
  }
  // Another plug-in's grant, which neither list for p may contain.
  db.exec("INSERT INTO plugin_grants VALUES ('com.example.other', 'peek', 'granted', 1)");

  EXPECT_EQ(checked(store().list_grants(p)),
            (std::vector<std::pair<Permission, GrantState>>{{Permission::Files, GrantState::Denied}}));
  auto scopes = checked(store().list_scope_grants(p));
  // The query has no ORDER BY, so the rows are sorted here before comparing. Upper case sorts
  // first in ASCII, which puts "Service:" ahead of "service:".
  std::sort(scopes.begin(), scopes.end());
  EXPECT_EQ(scopes, (std::vector<std::pair<std::string, GrantState>>{
                        {"Service:acme.reader/list@1:write", GrantState::Ask},
                        {"service:acme.reader/list@1:read", GrantState::Granted}}));

  ASSERT_TRUE(store().set_permission_grant(p, Permission::Files, GrantState::Granted, 9));
  EXPECT_EQ(db.dump("SELECT state, updated_at FROM plugin_grants WHERE plugin_id = '" + p +
                    "' AND permission = 'files'"),
            "granted|9\n");
}

TEST_F(PluginStoreTest, EachWriteThatMayChangeWhetherAPluginIsUsableTellsTheListenerOnceItIsIn) {
  const std::string a = "com.example.a";
  int calls = 0;
  std::string seen;
  // The listener counts its calls and reads the plug-in back through the store. A call made before
  // the write was in would record the old state, and one made under a store lock would be reading
  // from inside it.
  store().on_change([&] {
    ++calls;
    // Called with no store lock held: the store reads the write back.
    auto p = checked(store().get_plugin(a));
    seen = !p ? "gone" : p->enabled ? "on" : "off";
  });
  struct Case {
    const char* what;
    std::function<void()> write;
    int calls;
    const char* seen;
  };
  // The cases run in order on one database, each building on the state the last one left. The
  // plug-in stays "off" from the block onwards because lifting a block does not switch it on, and
  // the rows after "removed" need it gone. An empty seen goes with zero calls.
  const Case cases[] = {
      {"installed", [&] { put(a); }, 1, "on"},
      {"turned off", [&] { EXPECT_TRUE(checked(store().set_enabled(a, false, 2))); }, 1, "off"},
      {"turned on", [&] { EXPECT_TRUE(checked(store().set_enabled(a, true, 3))); }, 1, "on"},
      {"blocked", [&] { EXPECT_TRUE(checked(store().set_blocked(a, std::string("x"), 4))); }, 1, "off"},
      {"unblocked", [&] { EXPECT_TRUE(checked(store().set_blocked(a, std::nullopt, 5))); }, 1, "off"},
      {"permission", [&] { ASSERT_TRUE(store().set_permission_grant(a, Permission::Alarms, GrantState::Denied, 6)); },
       1, "off"},
      {"scope grant", [&] { ASSERT_TRUE(store().set_grant(a, "service:acme.r/list@1:read", GrantState::Granted, 7)); },
       1, "off"},
      {"a stored value", [&] { ASSERT_TRUE(store().storage_set("s1", a, "", "k", "v", 8)); }, 0, ""},
      {"a pill claim", [&] { ASSERT_TRUE(store().pill_set({a, "hi", std::nullopt, std::nullopt, std::nullopt, 8})); },
       0, ""},
      {"removed", [&] { EXPECT_TRUE(checked(store().remove(a, 9))); }, 1, "gone"},
      {"no live row to turn on", [&] { EXPECT_FALSE(checked(store().set_enabled(a, true, 10))); }, 0, ""},
      {"no live row to block", [&] { EXPECT_FALSE(checked(store().set_blocked(a, std::string("x"), 10))); }, 0, ""},
      {"no live row to remove", [&] { EXPECT_FALSE(checked(store().remove(a, 10))); }, 0, ""},
      {"a grant refused by the database",
       [&] {
         // The trigger makes the insert fail, so this case covers a write that returns an error,
         // where the cases above it return false.
         db.exec("CREATE TRIGGER refuse BEFORE INSERT ON plugin_grants BEGIN SELECT RAISE(ABORT, 'no'); END");
         EXPECT_FALSE(store().set_permission_grant(a, Permission::Alarms, GrantState::Granted, 11));
       },
       0, ""},
  };
  for (const Case& c : cases) {
    // Both are reset before each write, so a case cannot pass on a count or state left by the one
    // before.
    calls = 0;
    seen.clear();
    c.write();
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(seen, c.seen) << c.what;
  }

  // A second listener replaces the first.
  int second = 0;
  store().on_change([&] { ++second; });
  calls = 0;
  put(a);
  // The first listener still exists but must hear nothing: on_change replaces, it does not add.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(PluginStoreTest, StorageRowsByScopeWithTheirIdsAndSizes) {
  const std::string p = "com.example.a";
  ASSERT_TRUE(store().storage_set("id1", p, "", "k", "\"v1\"", 1));
  ASSERT_TRUE(store().storage_set("id2", p, "", "k", "\"v2\"", 2));  // updated in place
  ASSERT_TRUE(store().storage_set("id3", p, "w1", "k", "7", 3));      // another scope
  // id2 is missing because the second write updated the row made under id1; the w1 row has the
  // same key but is a separate one.
  EXPECT_EQ(db.dump("SELECT id, widget_id, value, updated_at, deleted FROM plugin_storage ORDER BY id"),
            "id1||\"v2\"|2|0\nid3|w1|7|3|0\n");
  EXPECT_EQ(checked(store().storage_keys(p, "")), std::vector<std::string>{"k"});
  EXPECT_EQ(checked(store().storage_keys(p, "w1")), std::vector<std::string>{"k"});

  EXPECT_TRUE(checked(store().storage_delete(p, "", "k", 4)));
  EXPECT_FALSE(checked(store().storage_delete(p, "", "k", 5)));
  EXPECT_EQ(checked(store().storage_get(p, "", "k")), std::nullopt);
  // A deleted row is not revived: setting k again adds id4 and leaves id1 behind with deleted = 1,
  // as the dump below shows.
  ASSERT_TRUE(store().storage_set("id4", p, "", "k", "1", 6));
  EXPECT_EQ(db.dump("SELECT id, deleted FROM plugin_storage WHERE widget_id = '' ORDER BY id"), "id1|1\nid4|0\n");

  // Sizes in UTF-8 bytes over both scopes; the left-out row may not exist.
  ASSERT_TRUE(store().storage_set("id5", p, "", "é", "x", 7));
  // Live rows: ('', k, 1), (w1, k, 7) and ('', é, x), the last 2 + 1 bytes.
  EXPECT_EQ(checked(store().storage_usage(p, std::nullopt)), 2 + 2 + 3);
  EXPECT_EQ(checked(store().storage_usage(p, std::make_pair(std::string(), std::string("é")))), 2 + 2);
  EXPECT_EQ(checked(store().storage_usage(p, std::make_pair(std::string("w1"), std::string("k")))), 2 + 3);
  // No row matches w1 and nope, so nothing is left out and the sum stays at 7.
  EXPECT_EQ(checked(store().storage_usage(p, std::make_pair(std::string("w1"), std::string("nope")))), 7);
  EXPECT_EQ(checked(store().storage_usage("com.example.none", std::nullopt)), 0);
}

TEST_F(PluginStoreTest, PillClaimsOfLiveEnabledPluginsNewestFirst) {
  put("com.example.a");
  put("com.example.b");
  put("com.example.off", 1, false);
  put("com.example.gone");
  // JSON has no number for NaN. It is written as null and comes back as an empty progress, which
  // is why the claim read below differs from the one stored.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(store().pill_set({"com.example.a", "A", "timer", nan, 5, 10}));
  ASSERT_TRUE(store().pill_set({"com.example.b", "B", std::nullopt, 0.5, std::nullopt, 20}));
  // The later times, 30 and 40, would put these two claims first, so their absence from the list
  // comes from the switch and the removal and not from the order.
  ASSERT_TRUE(store().pill_set({"com.example.off", "C", std::nullopt, std::nullopt, std::nullopt, 30}));
  ASSERT_TRUE(store().pill_set({"com.example.gone", "D", std::nullopt, std::nullopt, std::nullopt, 40}));
  ASSERT_TRUE(checked(store().remove("com.example.gone", 41)));

  EXPECT_EQ(db.dump("SELECT claim FROM plugin_pill WHERE plugin_id = 'com.example.a'"),
            "{\"icon\":\"timer\",\"progress\":null,\"text\":\"A\"}\n");
  EXPECT_EQ(checked(store().pill_get("com.example.a")),
            (PillClaim{"com.example.a", "A", "timer", std::nullopt, 5, 10}));
  const auto list = checked(store().pill_list());  // expiry 5 has long passed: still listed
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].plugin_id, "com.example.b");
  EXPECT_EQ(list[0].progress, 0.5);
  EXPECT_EQ(list[1].plugin_id, "com.example.a");

  // An unknown member is ignored, and a whole-number progress of 1 reads as 1.0.
  db.exec("UPDATE plugin_pill SET claim = '{\"text\":\"x\",\"more\":1,\"progress\":1}' WHERE plugin_id = 'com.example.a'");
  EXPECT_EQ(checked(store().pill_get("com.example.a"))->progress, 1.0);
  // Without a text the claim does not read. pill_get fails, and so does the whole of pill_list,
  // even though b's claim is still good.
  db.exec("UPDATE plugin_pill SET claim = '{\"icon\":null}' WHERE plugin_id = 'com.example.a'");
  EXPECT_FALSE(store().pill_get("com.example.a"));
  EXPECT_FALSE(store().pill_list());

  ASSERT_TRUE(store().pill_clear("com.example.a"));
  // The second clear finds no row and must succeed all the same.
  ASSERT_TRUE(store().pill_clear("com.example.a"));
  EXPECT_EQ(checked(store().pill_get("com.example.a")), std::nullopt);
}

TEST_F(PluginStoreTest, PickedFilesBelongToTheirPlugin) {
  const std::string p = "com.example.a";
  ASSERT_TRUE(store().file_add({"H1", p, "/a", "a", 1, 100}));
  ASSERT_TRUE(store().file_add({"H3", p, "/c", "c", 3, 100}));
  // Stored last with the latest time, while H1 and H3 share time 100. The expected H2, H3, H1 thus
  // checks the time first and then the falling handle.
  ASSERT_TRUE(store().file_add({"H2", p, "/b", "b", 2, 200}));
  ASSERT_TRUE(store().file_add({"H9", "com.example.other", "/z", "z", 9, 300}));
  // The same handle again must be refused by the database and not overwrite the first row.
  auto again = store().file_add({"H1", p, "/a", "a", 1, 100});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), CoreError::Kind::Storage);

  std::vector<std::string> handles;
  for (const auto& f : checked(store().file_list(p))) handles.push_back(f.handle);
  EXPECT_EQ(handles, (std::vector<std::string>{"H2", "H3", "H1"}));
  EXPECT_EQ(checked(store().file_get(p, "H3")), (PickedFile{"H3", p, "/c", "c", 3, 100}));
  // H9 exists but belongs to another plug-in, so p can neither read it nor, in the next check,
  // forget it.
  EXPECT_EQ(checked(store().file_get(p, "H9")), std::nullopt);
  EXPECT_FALSE(checked(store().file_forget(p, "H9")));
  EXPECT_TRUE(checked(store().file_forget(p, "H3")));
  EXPECT_FALSE(checked(store().file_forget(p, "H3")));
}

}  // namespace
}  // namespace tobri::core::plugins
