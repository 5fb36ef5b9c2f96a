// Install, reinstall and load on a real database: the install-time grants,
// what a reinstall keeps, the checked manifest, the grant lists, and the
// built-in plug-ins' records at start.
#include "core/plugins/install.h"

#include <gtest/gtest.h>

#include "core/plugins/builtin.h"
#include "core/plugins/manifest_json.h"
#include "core/plugins/testing/plugin_db.h"
#include "core/plugins/validate.h"

namespace tobri::core::plugins {
namespace {

using db::testing::checked;
using nlohmann::json;
using testing::manifest_text;
using testing::PluginDb;

// A parent shape with one permission granted at install (network) and one that waits for an answer
// (files), so a single install shows both outcomes. The brace depth matters: nlohmann reads
// {"network", "files"} as an array of strings, but {{"files", "to open your lists"}} as an object,
// because its inner list is a pair that starts with a string.
const json kNetworkAndFiles = {{"permissions", {"network", "files"}},
                               {"network", {{"domains", {"api.example.com"}}}},
                               {"justifications", {{"files", "to open your lists"}}}};

TEST(InstallTest, AFirstInstallGrantsOnlyTheAutomaticPermissions) {
  PluginDb db;
  const InstalledPlugin p = db.install("com.example.a", kNetworkAndFiles);
  // Grants follow the order of the manifest's permissions, since attach_grants walks that list and
  // not the stored rows.
  EXPECT_EQ(p.grants, (std::vector<PermissionGrant>{{Permission::Network, GrantState::Granted},
                                                    {Permission::Files, GrantState::Ask}}));
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.installed_at, PluginDb::kStart);
  EXPECT_EQ(p.updated_at, PluginDb::kStart);
  EXPECT_EQ(p.source, PluginSource::folder("/plugins/com.example.a"));
  // Only network has a row. The Ask for files is filled in by attach_grants when it finds no
  // stored answer, so nothing is written for a question still open.
  EXPECT_EQ(db.dump("SELECT permission, state, updated_at FROM plugin_grants"),
            "network|granted|" + std::to_string(PluginDb::kStart) + "\n");
}

TEST(InstallTest, AReinstallKeepsAnswersSwitchAndInstalledTimeAndLiftsTheBlock) {
  PluginDb db;
  db.install("com.example.a", kNetworkAndFiles);
  auto& store = *db.plugins;
  // Network would be granted automatically on a first install, so a denial shows that the
  // reinstall passes over a permission that already has a row.
  ASSERT_TRUE(store.set_permission_grant("com.example.a", Permission::Network, GrantState::Denied, 1));
  // The manifest does not use this service, so the row can never appear in scope_grants; only the
  // dump at the end can show that it survived.
  ASSERT_TRUE(store.set_grant("com.example.a", "service:acme.x/y@1:read", GrantState::Denied, 1));
  ASSERT_TRUE(checked(store.set_blocked("com.example.a", std::string("unsafe"), 2)));

  // Moving the clock sets the two times apart: installed_at must stay at kStart while updated_at
  // takes the new time.
  db.clock().advance(1000);
  // The update drops files and adds background, which has no row yet and is granted without
  // asking. The denied network is declared in both versions.
  json update = {{"version", "1.1.0"},
                 {"permissions", {"network", "background"}},
                 {"network", {{"domains", {"api.example.com"}}}},
                 {"background", {{"budget", "low"}}},
                 {"justifications", {{"background", "to keep time"}}}};
  const InstalledPlugin p = db.install("com.example.a", update);

  EXPECT_EQ(p.manifest.version, "1.1.0");
  EXPECT_EQ(p.grants, (std::vector<PermissionGrant>{{Permission::Network, GrantState::Denied},
                                                    {Permission::Background, GrantState::Granted}}));
  EXPECT_FALSE(p.enabled);  // off since the block, and stays off
  // install_over builds a new record and carries over only the switch and the install time from
  // the old row, so the blocked reason does not come along.
  EXPECT_EQ(p.blocked, std::nullopt);
  EXPECT_EQ(p.installed_at, PluginDb::kStart);
  EXPECT_EQ(p.updated_at, PluginDb::kStart + 1000);
  // Rows of permissions no longer declared, and scope rows, stay.
  EXPECT_EQ(db.dump("SELECT permission, state FROM plugin_grants ORDER BY permission"),
            "background|granted\nnetwork|denied\nservice:acme.x/y@1:read|denied\n");
}

// The counterpart of the reinstall test: a removed plug-in is no longer live, so kept_state finds
// nothing to keep and the defaults of a first install apply.
TEST(InstallTest, AfterRemovalAnInstallStartsAfresh) {
  PluginDb db;
  db.install("com.example.a", kNetworkAndFiles);
  // Both the denial and the switch are set against the defaults, so that anything left over from
  // before the removal would show in the checks below.
  ASSERT_TRUE(db.plugins->set_permission_grant("com.example.a", Permission::Network, GrantState::Denied, 1));
  ASSERT_TRUE(db.plugins->set_enabled("com.example.a", false, 1));
  ASSERT_TRUE(checked(db.plugins->remove("com.example.a", 2)));

  auto gone = load_plugin(*db.plugins, "com.example.a");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display(), "plugin com.example.a not found");

  db.clock().advance(5);
  const InstalledPlugin p = db.install("com.example.a", kNetworkAndFiles);
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.installed_at, PluginDb::kStart + 5);
  // A denied row left behind would have kept install_time_grants from granting network again, so
  // Granted also shows that the old answer is gone.
  EXPECT_EQ(p.grants[0], (PermissionGrant{Permission::Network, GrantState::Granted}));
}

TEST(InstallTest, AReinstallOverARowThatNoLongerReadsIsItsStorageError) {
  PluginDb db;
  db.install("com.example.a", kNetworkAndFiles);
  // Off is the telling state here: an install that took the damaged row for a missing one would
  // write it back as enabled.
  ASSERT_TRUE(db.plugins->set_enabled("com.example.a", false, 1));
  db.exec("UPDATE plugins SET manifest = '{not json' WHERE id = 'com.example.a'");
  // Taken after the damage and over every column, so the comparison at the end catches a write to
  // any part of the row.
  const std::string before = db.dump("SELECT * FROM plugins");

  // With the clock moved on, even a write of otherwise equal values would change updated_at and so
  // the dump.
  db.clock().advance(5);
  // The new manifest text is valid, so the error can only come from reading the stored row.
  // install_plugin passes UnreadableRow::Refused, which ends the install before the upsert.
  auto again = install_plugin(db.ctx(), PluginSource::folder("/plugins/com.example.a"),
                              manifest_text("com.example.a", kNetworkAndFiles), "1.0.0");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), CoreError::Kind::Storage);
  EXPECT_TRUE(is_unreadable_row(again.error()));
  // Turned off and installed at the start it stays.
  EXPECT_EQ(db.dump("SELECT * FROM plugins"), before);
}

TEST(InstallTest, TheRunningVersionMustReachMinAppVersion) {
  struct Case {
    const char* min;
    const char* running;
    bool accepted;
  };
  // The cases follow version precedence: 0.3.0 on 0.3.0 passes because the test is "at least", a
  // release ranks above its own pre-releases (1.0.0-rc.1 does not reach 1.0.0), and alpha ranks
  // below beta. "latest" does not parse, and an unreadable running version is refused however low
  // the minimum is.
  for (const Case& c : {Case{"0.3.0", "0.2.2", false}, Case{"0.3.0", "0.3.0", true},
                        Case{"1.0.0-beta", "1.0.0", true}, Case{"1.0.0", "1.0.0-rc.1", false},
                        Case{"1.0.0-alpha", "1.0.0-beta", true}, Case{"0.1.0", "latest", false}}) {
    // The display name is given because the message quotes the manifest's name, not its id.
    auto m = parse_checked_manifest(manifest_text("com.example.a", {{"minAppVersion", c.min}}, "Weather"),
                                    c.running);
    EXPECT_EQ(bool(m), c.accepted) << c.min << " on " << c.running;
    if (!m) {
      EXPECT_EQ(m.error().kind(), CoreError::Kind::InvalidInput);
      EXPECT_EQ(m.error().display(), std::string("Weather needs Tobri Galdrum ") + c.min + " or newer");
    }
  }
  // An empty object fails validation before any version is compared, so the error is the
  // validator's own. The rfind from position 0 tests only for the prefix and leaves the rest of
  // the wording free.
  auto refused = parse_checked_manifest("{}", "1.0.0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display().rfind("manifest.json: ", 0), 0u);
}

TEST(InstallTest, BuiltInIdsAreOnlyForBundledSources) {
  PluginDb db;
  const std::string text = manifest_text("galdrum.tobri.notes");
  for (const PluginSource& s : {PluginSource::folder("/x"), PluginSource::marketplace("/y")}) {
    auto refused = install_plugin(db.ctx(), s, text, "1.0.0");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "galdrum.tobri.notes is a built-in plugin's id");
  }
  // The id is checked before the store is touched, so a refusal leaves no row behind.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM plugins"), 0);
  // The same text passes from a bundled source, which shows that the refusals came from the source
  // and not from the manifest.
  EXPECT_TRUE(install_plugin(db.ctx(), PluginSource::bundled(), text, "1.0.0"));
}

TEST(InstallTest, ScopeGrantsFollowTheProviderUntilAnswered) {
  PluginDb db;
  // Two kinds of use: three scopes of another plug-in's service, and one of a built-in service,
  // which attach_grants skips and which shows up as a permission instead.
  const json uses = {{"uses",
                      {{"acme.reader/reading-list@1", {"read", "write", "extra"}},
                       {"galdrum.tobri.timer/timer@1", {"read"}}}}};
  auto before = db.install("com.example.consumer", uses);
  // Without a provider nothing is known about the scopes. The missing text is what tells this
  // apart from a declared scope, since sensitive is false in both cases.
  EXPECT_EQ(before.scope_grants,
            (std::vector<ScopeGrant>{{"acme.reader/reading-list@1", "read", GrantState::Ask, std::nullopt, false},
                                     {"acme.reader/reading-list@1", "write", GrantState::Ask, std::nullopt, false},
                                     {"acme.reader/reading-list@1", "extra", GrantState::Ask, std::nullopt, false}}));
  EXPECT_EQ(before.grants, (std::vector<PermissionGrant>{{Permission::TimerRead, GrantState::Granted}}));

  // Only the provider is installed here. The consumer's row is not written, yet its next load
  // differs, because attach_grants looks up the provider each time.
  db.install("acme.reader",
             {{"provides",
               {{"reading-list@1",
                 {{"scopes", {{"read", {{"text", "See your list"}}}, {"write", {{"text", "Change it"}, {"sensitive", true}}}}},
                  {"methods", {{"list", "read"}}}}}}}});
  auto after = checked(load_plugin(*db.plugins, "com.example.consumer"));
  ASSERT_EQ(after.scope_grants.size(), 3u);
  EXPECT_EQ(after.scope_grants[0],
            (ScopeGrant{"acme.reader/reading-list@1", "read", GrantState::Granted, "See your list", false}));
  EXPECT_EQ(after.scope_grants[1],
            (ScopeGrant{"acme.reader/reading-list@1", "write", GrantState::Ask, "Change it", true}));
  // The provider does not declare "extra", so it stays a question although the provider is now
  // there.
  EXPECT_EQ(after.scope_grants[2].state, GrantState::Ask);

  // A stored answer wins over the default worked out from the provider: "read" is not sensitive
  // and would otherwise be Granted.
  ASSERT_TRUE(db.plugins->set_grant("com.example.consumer", scope_grant_key("acme.reader/reading-list@1", "read"),
                                    GrantState::Denied, 1));
  EXPECT_EQ(checked(load_plugin(*db.plugins, "com.example.consumer")).scope_grants[0].state, GrantState::Denied);

  // A provider whose row no longer reads leaves the scopes unknown; the consumer still loads.
  db.exec("UPDATE plugins SET manifest = 'x' WHERE id = 'acme.reader'");
  auto unread = checked(load_plugin(*db.plugins, "com.example.consumer"));
  // "write" is the scope to look at: it had a text and was sensitive a moment ago, and both are
  // lost with the provider's manifest, while the state stays Ask.
  EXPECT_EQ(unread.scope_grants[1], (ScopeGrant{"acme.reader/reading-list@1", "write", GrantState::Ask, std::nullopt, false}));
}

// The built-in records as first-run seeding leaves them: "id source enabled installed updated".
std::string builtins(PluginDb& db) {
  // The fixed order by id lets two dumps be compared as plain strings, and updated_at gives away a
  // row that was written again.
  return db.dump("SELECT id, source, enabled, installed_at, updated_at FROM plugins ORDER BY id");
}

TEST(BuiltinRecordsTest, SeedingTwiceChangesNothing) {
  PluginDb db;
  ASSERT_TRUE(sync_builtin_plugins(db.ctx()));
  const std::string first = builtins(db);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM plugins WHERE deleted = 0 AND source = '{\"kind\":\"bundled\"}'"), 4);
  for (const BuiltinPlugin& b : BUILTIN_PLUGINS) {
    // This equality is what sync_builtin_plugins skips by. A field lost between storing and
    // reading would make each start install the plug-in anew.
    EXPECT_TRUE(manifest_eq(checked(db.plugins->get_plugin(b.id))->manifest,
                            checked(validate_manifest(builtin_manifest(b)))));
  }

  // Without this step a needless second install would write the same times and go unnoticed.
  db.clock().advance(60'000);
  ASSERT_TRUE(sync_builtin_plugins(db.ctx()));
  EXPECT_EQ(builtins(db), first);
}

TEST(BuiltinRecordsTest, OnlyRecordsThatDifferAreInstalledAgain) {
  PluginDb db;
  ASSERT_TRUE(sync_builtin_plugins(db.ctx()));
  // An older description (switched off by the user), a row that no longer
  // reads, and a built-in id held by a folder plug-in.
  auto notes = *checked(db.plugins->get_plugin("galdrum.tobri.notes"));
  notes.manifest.description = "Notes of old";
  ASSERT_TRUE(db.plugins->upsert_plugin(notes));
  ASSERT_TRUE(db.plugins->set_enabled("galdrum.tobri.notes", false, PluginDb::kStart));
  db.exec("UPDATE plugins SET manifest = '' WHERE id = 'galdrum.tobri.media'");
  // The timer's manifest stays correct, so only the source check can cause its new install.
  db.exec("UPDATE plugins SET source = '{\"kind\":\"folder\",\"path\":\"/x\"}' WHERE id = 'galdrum.tobri.timer'");
  const int64_t later = PluginDb::kStart + 60'000;
  db.clock().set(later);

  ASSERT_TRUE(sync_builtin_plugins(db.ctx()));
  const std::string start = std::to_string(PluginDb::kStart);
  const std::string bundled = "{\"kind\":\"bundled\"}";
  // Media, notes and timer carry the later time, tasks keeps the start time because its record
  // matched and was skipped. All four keep their install time, and notes stays off (0) through its
  // reinstall.
  EXPECT_EQ(builtins(db), "galdrum.tobri.media|" + bundled + "|1|" + start + "|" + std::to_string(later) +
                              "\ngaldrum.tobri.notes|" + bundled + "|0|" + start + "|" + std::to_string(later) +
                              "\ngaldrum.tobri.tasks|" + bundled + "|1|" + start + "|" + start +
                              "\ngaldrum.tobri.timer|" + bundled + "|1|" + start + "|" + std::to_string(later) + "\n");
  EXPECT_EQ(checked(db.plugins->get_plugin("galdrum.tobri.notes"))->manifest.description,
            "Quick notes with live markdown.");
}

TEST(BuiltinRecordsTest, ARowThatNoLongerReadsIsWrittenAgainWithItsSwitchInstallTimeAndGrants) {
  struct Case {
    const char* column;
    const char* text;
  };
  // Three ways for a row not to read: broken JSON, an empty manifest, and a source of an unknown
  // kind beside a manifest that is still good.
  for (const Case& c : {Case{"manifest", "{not json"}, Case{"manifest", ""}, Case{"source", "{\"kind\":\"usb\"}"}}) {
    SCOPED_TRACE(std::string(c.column) + " " + c.text);
    PluginDb db;
    ASSERT_TRUE(sync_builtin_plugins(db.ctx()));
    const std::string media = "galdrum.tobri.media";
    ASSERT_TRUE(checked(db.plugins->set_enabled(media, false, PluginDb::kStart + 1)));
    // Neither this denial nor the scope row below is something an install writes by itself, so
    // finding them afterwards means they were kept and not made again.
    ASSERT_TRUE(db.plugins->set_permission_grant(media, Permission::Network, GrantState::Denied, 1));
    ASSERT_TRUE(db.plugins->set_grant(media, "service:acme.x/y@1:read", GrantState::Granted, 1));
    db.exec(std::string("UPDATE plugins SET ") + c.column + " = '" + c.text + "' WHERE id = '" + media + "'");
    // The dump includes each row's updated_at, so a grant written again with the same state would
    // also show.
    const std::string grants = db.dump("SELECT * FROM plugin_grants ORDER BY permission");
    const int64_t later = PluginDb::kStart + 60'000;
    db.clock().set(later);

    auto rewritten = sync_builtin_plugins(db.ctx());
    ASSERT_TRUE(rewritten) << rewritten.error().debug();
    // The other three records equal their built manifests and are skipped, so they are not
    // reported.
    ASSERT_EQ(rewritten->size(), 1u);
    EXPECT_EQ((*rewritten)[0].id, media);
    EXPECT_TRUE(is_unreadable_row((*rewritten)[0].error)) << (*rewritten)[0].error.debug();

    // Still off, installed when it was; every grant row as it was.
    EXPECT_EQ(db.dump("SELECT source, enabled, installed_at, updated_at, blocked FROM plugins WHERE id = '" + media + "'"),
              "{\"kind\":\"bundled\"}|0|" + std::to_string(PluginDb::kStart) + "|" + std::to_string(later) + "|NULL\n");
    EXPECT_EQ(db.dump("SELECT * FROM plugin_grants ORDER BY permission"), grants);
    const auto again = checked(load_plugin(*db.plugins, media));
    EXPECT_TRUE(manifest_eq(again.manifest, checked(validate_manifest(builtin_manifest(*find_builtin_plugin(media))))));
    EXPECT_FALSE(again.enabled);

    // Read again, it is the built-ins' own: nothing more is written.
    db.clock().set(later + 1);
    // The clock stands one millisecond later than at the rewrite, so another write would leave
    // later + 1 in updated_at.
    auto quiet = sync_builtin_plugins(db.ctx());
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->empty());
    EXPECT_EQ(checked(db.plugins->get_plugin(media))->updated_at, later);
  }
}

}  // namespace
}  // namespace tobri::core::plugins
