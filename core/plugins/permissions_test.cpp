// The permission vocabulary: names in their order, which permissions need a
// reason and which are granted at install, grant keys and the install-time
// grant set.
#include "core/plugins/permissions.h"

#include <gtest/gtest.h>

namespace tobri::core::plugins {
namespace {

// Ties the separate tables together: the enum, the list of all permissions, the name table, the
// auto-granted set and the reasons switch must agree for each permission.
TEST(Permissions, HaveTheirNamesInOrder) {
  struct Row {
    const char* name;
    bool auto_granted;
    bool needs_reason;
  };
  // Every row has at least one true flag, and only background and alarms have both: 9 auto-granted
  // plus 12 needing a reason, less those 2, makes 19.
  const Row rows[kPermissionCount] = {
      {"network", true, false},        {"notifications", true, false},
      {"clipboard:write", true, false}, {"clipboard:read", false, true},
      {"location", false, true},       {"location:precise", false, true},
      {"files", false, true},          {"media:read", true, false},
      {"media:control", false, true},  {"timer:read", true, false},
      {"timer:control", false, true},  {"tasks:read", false, true},
      {"tasks:write", false, true},    {"notes:read", false, true},
      {"notes:write", false, true},    {"background", true, true},
      {"audio:play", true, false},     {"alarms", true, true},
      {"peek", true, false},
  };
  for (std::size_t i = 0; i < kPermissionCount; ++i) {
    const Permission p = all_permissions()[i];
    // Guards the rule that a permission's position in the list is its numeric value.
    EXPECT_EQ(static_cast<std::size_t>(p), i);
    EXPECT_EQ(permission_name(p), rows[i].name);
    EXPECT_EQ(permission_names()[i], rows[i].name);
    EXPECT_EQ(permission_from_name(rows[i].name), p);
    EXPECT_EQ(is_auto_granted(p), rows[i].auto_granted) << rows[i].name;
    EXPECT_EQ(needs_justification(p), rows[i].needs_reason) << rows[i].name;
  }
  // Near misses: wrong case, an unknown word, a trailing space, empty text, and the part of a real
  // name before its colon.
  for (const char* other : {"Network", "camera", "network ", "", "clipboard"}) {
    EXPECT_FALSE(permission_from_name(other)) << other;
  }
}

// Going from state to name and back would fail if the name array and the comparisons in the lookup
// drifted apart.
TEST(GrantState, HasThreeNames) {
  for (GrantState s : {GrantState::Granted, GrantState::Denied, GrantState::Ask}) {
    EXPECT_EQ(grant_state_from_name(grant_state_name(s)), s);
  }
  EXPECT_EQ(grant_state_name(GrantState::Ask), "ask");
  EXPECT_FALSE(grant_state_from_name("Granted"));
}

TEST(Grants, ScopeGrantKeyJoinsServiceAndScope) {
  EXPECT_EQ(scope_grant_key("com.example.weather/reading-list@1", "read"),
            "service:com.example.weather/reading-list@1:read");
}

// Files and TasksRead are declared but not auto-granted, so they get no row; Network is declared
// twice to test the once-only rule.
TEST(Grants, InstallGrantsAutoPermissionsWithoutARow) {
  const std::vector<Permission> declared = {Permission::Files, Permission::Background,
                                            Permission::Network, Permission::Alarms,
                                            Permission::TasksRead, Permission::Network};
  // A first install: the auto-granted ones, once each, in declared order.
  EXPECT_EQ(install_time_grants(declared, {}),
            (std::vector<Permission>{Permission::Background, Permission::Network, Permission::Alarms}));
  // An update after the user denied network: its row stays as it is.
  const std::vector<std::string> stored = {"network", "files", "service:a.b/c@1:network"};
  // Network is held back by the key "network" alone; the scope key that ends in the same word has
  // no effect.
  EXPECT_EQ(install_time_grants(declared, stored),
            (std::vector<Permission>{Permission::Background, Permission::Alarms}));
}

}  // namespace
}  // namespace tobri::core::plugins
