// The storage and pill calls of plug-ins: scopes, the key, value and total
// limits at their edges, the pill checks and its once-a-second throttle.
#include "core/plugins/storage_service.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/board/sqlite_widget_store.h"
#include "core/plugins/testing/plugin_db.h"

namespace tobri::core::plugins {
namespace {

using db::testing::checked;
using nlohmann::ordered_json;
using testing::PluginDb;

// Runs the storage and pill calls against a test database with one installed plug-in that declares
// a pill and owns two widgets, w1 and w2. Each test gets a fresh fixture, calls the service
// through ctx() and compares the answers or the exact error texts. Where the service itself can't
// produce a state, such as broken JSON or a deleted widget, the test writes it with SQL. Time
// moves by explicit steps of the fixture's clock, which makes the throttle testable to the
// millisecond.
class StorageServiceTest : public ::testing::Test {
 protected:
  StorageServiceTest() : widgets(db.store) {
    db.install(kPlugin, {{"name", "Weather"}, {"widget", {{"minSize", {{"w", 2}, {"h", 2}}},
                                                          {"defaultSize", {{"w", 2}, {"h", 2}}},
                                                          {"pill", true}}}});
    db.widget("w1", "plugin", 0, 0, 0, 2, 2, kPlugin);
    db.widget("w2", "plugin", 0, 2, 0, 2, 2, kPlugin);
  }
  // The context holds references into the fixture, so building a new one for each call is cheap
  // and still reaches the same stores and clock.
  StorageContext ctx() { return {*db.plugins, widgets, db.clock()}; }
  // Folds a Status into one string, so that success and each refusal can be compared in a single
  // EXPECT_EQ.
  std::string error_of(const Status& s) { return s ? "ok" : s.error().display(); }

  static constexpr const char* kPlugin = "com.example.a";
  // db has to stay declared before widgets: members are built in declaration order, and widgets is
  // constructed from db.store.
  PluginDb db;
  board::SqliteWidgetStore widgets;
};

TEST_F(StorageServiceTest, ValuesLiveInTheirScope) {
  const std::optional<std::string> plugin_scope, w1 = "w1", w2 = "w2";
  // Member b before a, and 2.0 rather than 2, show on reading that the order of members and the
  // floating-point form survive storage.
  ASSERT_TRUE(storage_set(ctx(), kPlugin, plugin_scope, "k", ordered_json{{"b", 1}, {"a", 2.0}}));
  ASSERT_TRUE(storage_set(ctx(), kPlugin, w1, "k", "one"));
  ASSERT_TRUE(storage_set(ctx(), kPlugin, w1, "only-w1", true));

  EXPECT_EQ(checked(storage_get(ctx(), kPlugin, plugin_scope, "k"))->dump(), R"({"b":1,"a":2.0})");
  EXPECT_EQ(checked(storage_get(ctx(), kPlugin, w1, "k")), ordered_json("one"));
  EXPECT_EQ(checked(storage_get(ctx(), kPlugin, w2, "k")), std::nullopt);
  EXPECT_EQ(checked(storage_keys(ctx(), kPlugin, plugin_scope)), std::vector<std::string>{"k"});
  EXPECT_EQ(checked(storage_keys(ctx(), kPlugin, w1)), (std::vector<std::string>{"k", "only-w1"}));
  // The key k exists in the plug-in scope and under w1 at this point, yet deleting it under w2
  // finds nothing.
  EXPECT_FALSE(checked(storage_delete(ctx(), kPlugin, w2, "k")));
  EXPECT_TRUE(checked(storage_delete(ctx(), kPlugin, plugin_scope, "k")));
  EXPECT_EQ(checked(storage_get(ctx(), kPlugin, plugin_scope, "k")), std::nullopt);

  // storage_set writes only JSON it has produced itself, so the unreadable text has to be put into
  // the row directly.
  db.exec("UPDATE plugin_storage SET value = '{oops' WHERE widget_id = 'w1' AND key = 'k'");
  auto broken = storage_get(ctx(), kPlugin, w1, "k");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), CoreError::Kind::InvalidState);
  // rfind with position 0 can match only at the start, which makes this a prefix test. The
  // parser's own wording after the prefix is left open.
  EXPECT_EQ(broken.error().display().rfind("stored value is not JSON: ", 0), 0u);
}

TEST_F(StorageServiceTest, OnlyThePluginsOwnLiveWidgetsAreScopes) {
  db.widget("tasks", "tasks", 1, 0, 0, 3, 2);
  db.widget("theirs", "plugin", 1, 4, 0, 2, 2, "com.example.other");
  db.widget("removed", "plugin", 1, 8, 0, 2, 2, kPlugin);
  db.exec("UPDATE widgets SET deleted = 1 WHERE id = 'removed'");
  // Each id fails for a different reason: a widget of another kind, one of another plug-in, a
  // deleted one of this plug-in, and an id that was never created.
  for (const char* w : {"tasks", "theirs", "removed", "nope"}) {
    const std::optional<std::string> id = w;
    EXPECT_EQ(error_of(storage_set(ctx(), kPlugin, id, "k", 1)), std::string("widget ") + w + " not found");
    auto read = storage_get(ctx(), kPlugin, id, "k");
    EXPECT_EQ(read.error().display(), std::string("widget ") + w + " not found");
  }
  // The key is checked before the scope.
  EXPECT_EQ(error_of(storage_set(ctx(), kPlugin, std::string("nope"), "", 1)), "storage keys must be 1–256 bytes");
}

TEST_F(StorageServiceTest, KeysAndValuesAtTheirLimits) {
  const std::optional<std::string> scope;
  EXPECT_EQ(error_of(storage_set(ctx(), kPlugin, scope, std::string(256, 'k'), 1)), "ok");
  EXPECT_EQ(error_of(storage_set(ctx(), kPlugin, scope, std::string(257, 'k'), 1)), "storage keys must be 1–256 bytes");
  // 100 characters of three bytes each make 300 bytes, over the limit of 256 although the
  // character count is well below it.
  std::string three_byte_chars;
  for (int i = 0; i < 100; ++i) three_byte_chars += "€";
  EXPECT_EQ(error_of(storage_set(ctx(), kPlugin, scope, three_byte_chars, 1)), "storage keys must be 1–256 bytes");

  // 65,534 letters are 65,536 bytes as a JSON string.
  EXPECT_EQ(error_of(storage_set(ctx(), kPlugin, scope, "v", std::string(65'534, 'a'))), "ok");
  // With its two quotes this string takes 65,537 bytes, one too many.
  EXPECT_EQ(error_of(storage_set(ctx(), kPlugin, scope, "v", std::string(65'535, 'a'))),
            "a stored value can be at most 64 KB");
}

TEST_F(StorageServiceTest, TheTotalCountsEveryScopeButNotTheValueBeingReplaced) {
  // Fill the plug-in to exactly 5,242,880 bytes: 80 values of 65,536 bytes
  // under one-byte keys take 5,242,960, so trim the last one by 80.
  const std::optional<std::string> scope, w1 = "w1";
  // The values alternate between the two scopes, 40 in the plug-in scope and 39 under w1, so the
  // limit is reached only if both are counted. Together they take 79 times 65,537, or 5,177,423
  // bytes.
  for (int i = 0; i < 79; ++i) {
    // The keys run from '!' (33) to 'o' (111), one byte each and all distinct, so none of them
    // collides with the "z" used below.
    const std::string key(1, static_cast<char>('!' + i));
    ASSERT_EQ(error_of(storage_set(ctx(), kPlugin, i % 2 ? w1 : scope, key, std::string(65'534, 'a'))), "ok") << i;
  }
  // 65,454 letters, two quotes and the one-byte key add 65,457 bytes, which brings the total to
  // exactly 5,242,880.
  const std::string last(65'534 - 80, 'b');
  ASSERT_EQ(error_of(storage_set(ctx(), kPlugin, scope, "z", last)), "ok");
  ASSERT_EQ(checked(db.plugins->storage_usage(kPlugin, std::nullopt)), kMaxPluginStorageBytes);

  // The old value under z is not counted, so an equally long one fits. The same key under w1 is a
  // different row: there the old z counts in full and the write is refused. One letter more in the
  // plug-in scope would give 5,242,881.
  EXPECT_EQ(error_of(storage_set(ctx(), kPlugin, scope, "z", std::string(last.size(), 'c'))), "ok");
  EXPECT_EQ(error_of(storage_set(ctx(), kPlugin, w1, "z", last)), "storage is full (5 MB per plugin)");
  EXPECT_EQ(error_of(storage_set(ctx(), kPlugin, scope, "z", last + "c")), "storage is full (5 MB per plugin)");
}

TEST_F(StorageServiceTest, PillClaimsAreCheckedAndThrottled) {
  struct Case {
    PillInput input;
    const char* error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each input breaks a single rule and is otherwise acceptable, so the message shows which check
  // refused it. The numbers sit just outside the limits, such as 25 characters or 604,800,001 ms.
  for (const Case& c : {
           Case{{"   ", {}, {}, {}}, "pill text must be 1–24 characters"},
           Case{{std::string(25, 'x'), {}, {}, {}}, "pill text must be 1–24 characters"},
           Case{{"Focus", std::string("Timer"), {}, {}}, "unknown pill icon"},
           Case{{"Focus", std::string(""), {}, {}}, "unknown pill icon"},
           Case{{"Focus", std::string(33, 'a'), {}, {}}, "unknown pill icon"},
           Case{{"Focus", {}, -0.01, {}}, "pill progress must be 0–1"},
           Case{{"Focus", {}, 1.01, {}}, "pill progress must be 0–1"},
           Case{{"Focus", {}, nan, {}}, "pill progress must be 0–1"},
           Case{{"Focus", {}, {}, 0}, "pill expiry must be 1 ms – 7 days"},
           Case{{"Focus", {}, {}, 604'800'001}, "pill expiry must be 1 ms – 7 days"},
       }) {
    auto r = set_pill(ctx(), kPlugin, c.input);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().display(), c.error);
  }
  // None of the refused inputs may leave a claim behind; one would also throttle the first valid
  // call below, as the clock has not moved.
  EXPECT_EQ(checked(db.plugins->pill_get(kPlugin)), std::nullopt);

  const int64_t t0 = PluginDb::kStart;
  // Takes the largest progress and the longest expiry allowed, and text that needs trimming.
  auto claim = checked(set_pill(ctx(), kPlugin, {"  Focus  ", std::string("timer-2"), 1.0, 604'800'000}));
  EXPECT_EQ(claim, (PillClaim{kPlugin, "Focus", "timer-2", 1.0, t0 + 604'800'000, t0}));
  EXPECT_EQ(checked(db.plugins->pill_get(kPlugin)), claim);

  db.clock().advance(999);
  auto early = set_pill(ctx(), kPlugin, {"Again", {}, 0.0, {}});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().kind(), CoreError::Kind::InvalidState);
  EXPECT_EQ(early.error().display(), "the pill can change at most once a second");
  // Brings the distance to exactly 1000 ms, the first moment a change is accepted. The early
  // attempt at 999 ms has not restarted the wait.
  db.clock().advance(1);
  EXPECT_TRUE(set_pill(ctx(), kPlugin, {std::string(24, 'x'), {}, 0.0, 1}));
  // The clock stands still from here on. The next claim passes only because clearing removed the
  // stored one the throttle compares with.
  ASSERT_TRUE(clear_pill(*db.plugins, kPlugin));
  EXPECT_TRUE(set_pill(ctx(), kPlugin, {"Right away", {}, {}, {}}));
}

TEST_F(StorageServiceTest, OnlyPluginsThatDeclareThePillMayClaimIt) {
  // This manifest has no widget section at all, so the pill counts as not declared.
  db.install("com.example.nopill", {{"name", "Quiet"}});
  auto r = set_pill(ctx(), "com.example.nopill", {"Hi", {}, {}, {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::InvalidState);
  EXPECT_EQ(r.error().display(), "this plugin's manifest doesn't declare \"widget.pill\"");
  EXPECT_TRUE(clear_pill(*db.plugins, "com.example.nopill"));
  // Turning the plug-in off makes require_usable_plugin refuse it, and the message uses the
  // manifest's name, not the id.
  ASSERT_TRUE(db.plugins->set_enabled("com.example.nopill", false, 1));
  EXPECT_EQ(clear_pill(*db.plugins, "com.example.nopill").error().display(), "Quiet is turned off");
}

}  // namespace
}  // namespace tobri::core::plugins
