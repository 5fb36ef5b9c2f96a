// The checks and look-ups before a plug-in acts, on a real database.
#include "core/plugins/plugin_checks.h"

#include <gtest/gtest.h>

#include "core/plugins/plugin_widget_lookup.h"
#include "core/plugins/testing/plugin_db.h"

namespace tobri::core::plugins {
namespace {

using db::testing::checked;
using nlohmann::json;
using testing::PluginDb;

// Runs the checks and look-ups against a database made anew in each test and compares kinds,
// records and exact error sentences, so rewording a message fails here. Where order or change
// times matter, the test clock is advanced by hand between steps. The manifest below serves the
// permission test: its three declared permissions end up granted (network), denied (files) and
// still to be asked (clipboard:read).
const json kDeclares = {{"name", "Weather"},
                        {"permissions", {"network", "files", "clipboard:read"}},
                        {"network", {{"domains", {"api.example.com"}}}},
                        {"justifications", {{"files", "lists"}, {"clipboard:read", "paste"}}}};

TEST(PluginChecksTest, UsableMeansInstalledNotBlockedAndOn) {
  PluginDb db;
  db.install("com.example.a", {{"name", "Weather"}});
  EXPECT_TRUE(require_usable_plugin(*db.plugins, "com.example.a"));

  ASSERT_TRUE(db.plugins->set_enabled("com.example.a", false, 1));
  EXPECT_EQ(require_usable_plugin(*db.plugins, "com.example.a").error().display(), "Weather is turned off");
  // The plug-in is already off at this point, so getting the sentence about the block shows that
  // the block is checked before the switch.
  ASSERT_TRUE(db.plugins->set_blocked("com.example.a", std::string("it mines coins"), 2));
  auto blocked = require_usable_plugin(*db.plugins, "com.example.a");
  EXPECT_EQ(blocked.error().kind(), CoreError::Kind::InvalidState);
  EXPECT_EQ(blocked.error().display(), "Weather was removed by Tobri Galdrum for safety: it mines coins");
  // An id that is not installed fails while loading, before either check, and the loader's error
  // comes through unchanged.
  EXPECT_EQ(require_usable_plugin(*db.plugins, "com.example.none").error().display(),
            "plugin com.example.none not found");
}

TEST(PluginChecksTest, PermissionsFollowTheManifestAndTheAnswers) {
  PluginDb db;
  db.install("com.example.a", kDeclares);
  // Only files is answered by hand; network and clipboard:read keep the state the install gave
  // them.
  ASSERT_TRUE(db.plugins->set_permission_grant("com.example.a", Permission::Files, GrantState::Denied, 1));
  ASSERT_TRUE(db.plugins->set_permission_grant("com.example.a", Permission::Peek, GrantState::Granted, 1));

  struct Case {
    Permission permission;
    CoreError::Kind kind;
    const char* text;
  };
  for (const Case& c : {
           Case{Permission::Files, CoreError::Kind::PermissionDenied, "Weather isn't allowed \"files\" (Customize → Plugins)"},
           Case{Permission::ClipboardRead, CoreError::Kind::PermissionRequired, "clipboard:read"},
           // A stored granted row does not count for a permission the manifest does not declare.
           Case{Permission::Peek, CoreError::Kind::PermissionDenied, "Weather didn't declare the \"peek\" permission"},
       }) {
    auto r = require_permission(*db.plugins, "com.example.a", c.permission);
    // Stops the test here if the permission was given, since the next lines read an error that a
    // success does not have.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), c.kind) << c.text;
    EXPECT_EQ(r.error().display(), c.text);
  }
  EXPECT_TRUE(require_permission(*db.plugins, "com.example.a", Permission::Network));
}

TEST(PluginChecksTest, ListsBuiltInsFirstThenByInstallTimeAndId) {
  PluginDb db;
  // Installed at +0, before the built-ins at +10, yet expected after them: rank comes before
  // install time.
  db.install("com.example.early");
  db.clock().advance(10);
  ASSERT_TRUE(sync_builtin_plugins(db.ctx()));
  db.clock().advance(10);
  db.install("com.example.zz");
  // Installed after zz at the same clock time, so only the id can put it first.
  db.install("com.example.aa");
  // Starts with a built-in's whole id plus one letter. It sorts with the others, which shows that
  // a matching prefix earns no rank.
  db.install("galdrum.tobri.tasksx");

  std::vector<std::string> order;
  for (const auto& p : checked(list_plugins(*db.plugins)).plugins) order.push_back(p.id);
  EXPECT_EQ(order, (std::vector<std::string>{"galdrum.tobri.tasks", "galdrum.tobri.timer", "galdrum.tobri.notes",
                                             "galdrum.tobri.media", "com.example.early", "com.example.aa",
                                             "com.example.zz", "galdrum.tobri.tasksx"}));
}

TEST(PluginChecksTest, BlockingAnswersThePluginAfterTheChange) {
  PluginDb db;
  db.install("com.example.a", {{"name", "Weather"}});
  // Moves the clock away from the install time, so an updated_at of kStart + 7 can only come from
  // the block.
  db.clock().advance(7);
  auto blocked = checked(block_plugin(*db.plugins, db.clock(), "com.example.a", std::string("bad")));
  EXPECT_EQ(blocked.blocked, "bad");
  EXPECT_FALSE(blocked.enabled);
  EXPECT_EQ(blocked.updated_at, PluginDb::kStart + 7);
  auto missing = block_plugin(*db.plugins, db.clock(), "com.example.none", std::string("bad"));
  EXPECT_EQ(missing.error().display(), "plugin com.example.none not found");
}

TEST(PluginChecksTest, PickedFilesAreFoundOnlyForTheirPlugin) {
  PluginDb db;
  // No plug-in is installed in this test: a picked file is found by plug-in id and handle alone,
  // without looking at the plug-in's record.
  ASSERT_TRUE(db.plugins->file_add({"H1", "com.example.a", "/a", "a", 1, 1}));
  EXPECT_EQ(checked(get_plugin_file(*db.plugins, "com.example.a", "H1")).path, "/a");
  auto other = get_plugin_file(*db.plugins, "com.example.b", "H1");
  EXPECT_EQ(other.error().display(), "file H1 not found");
}

TEST(PluginChecksTest, ResolvesServicesOfUsableProviders) {
  PluginDb db;
  // One service, reading-list@1, whose method list is mapped to read, the name of its only scope.
  const json provides = {{"name", "Reader"},
                         {"provides", {{"reading-list@1", {{"scopes", {{"read", {{"text", "See"}}}}}, {"methods", {{"list", "read"}}}}}}}};
  db.install("acme.reader", provides);

  auto found = checked(resolve_service(*db.plugins, "acme.reader/reading-list@1"));
  EXPECT_EQ(found.plugin.id, "acme.reader");
  EXPECT_EQ(found.service.methods.at("list"), "read");

  // In order: a capital letter in the key, a leading zero in the major number, an empty provider
  // id, and no slash at all. Each is refused before the store is asked.
  for (const char* bad : {"acme.reader/Reading-list@1", "acme.reader/reading-list@01", "/reading-list@1", "acme.reader"}) {
    auto r = resolve_service(*db.plugins, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), CoreError::Kind::InvalidInput);
    EXPECT_EQ(r.error().display(), std::string("unknown service \"") + bad + "\"");
  }
  EXPECT_EQ(resolve_service(*db.plugins, "acme.other/x@1").error().display(), "acme.other/x@1 isn't installed");
  // The key is compared whole, so asking for @2 does not fall back to the declared @1.
  EXPECT_EQ(resolve_service(*db.plugins, "acme.reader/reading-list@2").error().display(),
            "Reader doesn't provide reading-list@2");
  ASSERT_TRUE(db.plugins->set_enabled("acme.reader", false, 1));
  EXPECT_EQ(resolve_service(*db.plugins, "acme.reader/reading-list@1").error().display(), "Reader is turned off");
  // With the provider now off, a missing key still gives its own sentence, because the key is
  // looked up before usability.
  EXPECT_EQ(resolve_service(*db.plugins, "acme.reader/reading-list@2").error().display(),
            "Reader doesn't provide reading-list@2");
}

TEST(PluginChecksTest, TheBoardLearnsAPluginsWidgetSizesAndWhetherItMayBeUsed) {
  PluginDb db;
  db.install("com.example.a", {{"widget", {{"minSize", {{"w", 3}, {"h", 2}}}, {"defaultSize", {{"w", 4}, {"h", 3}}}}}});
  const StorePluginLookup lookup(db.plugins);
  auto info = checked(lookup.lookup("com.example.a"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->min_size, (board::Size{3, 2}));
  EXPECT_EQ(info->default_size, (board::Size{4, 3}));
  EXPECT_TRUE(info->usable);
  ASSERT_TRUE(db.plugins->set_blocked("com.example.a", std::string("x"), 1));
  // Blocking turned the plug-in off, so it is switched on again to show that the block alone makes
  // it unusable.
  ASSERT_TRUE(db.plugins->set_enabled("com.example.a", true, 1));
  EXPECT_FALSE(checked(lookup.lookup("com.example.a"))->usable);  // blocked, though switched on
  // An unknown id is a success holding none, not an error.
  EXPECT_EQ(checked(lookup.lookup("com.example.none")), std::nullopt);
}

}  // namespace
}  // namespace tobri::core::plugins
