// The app's page command permissions: what each kind of window may call.
#include "desktop/pages/permissions.h"

#include <gtest/gtest.h>

namespace tobri::desktop::pages {
namespace {

const char* const kWindows[] = {"main", "settings", "break-overlay", "alarm-overlay", "pin-01HZX3K4Q9V6ABCDEFGHJKMN"};

TEST(PermissionsTest, NinetyFourCommandsAreOpenToEveryWindowAndTwoToOneKindEach) {
  const auto table = page_command_permissions();
  ASSERT_EQ(table.entries().size(), 96u);
  int open_to_all = 0;
  for (const auto& entry : table.entries()) {
    EXPECT_EQ(entry.command.rfind("plugin:", 0), 0u) << entry.command;
    bool all = true;
    for (const char* window : kWindows) all = all && table.allows(entry.command, window);
    open_to_all += all;
  }
  EXPECT_EQ(open_to_all, 94);
}

TEST(PermissionsTest, EachWindowGetsWhatItsPageNeeds) {
  const auto table = page_command_permissions();
  const struct {
    const char* command;
    const char* window;
    bool allowed;
  } cases[] = {
      {"plugin:window|destroy", "settings", true},
      {"plugin:window|destroy", "main", false},
      {"plugin:window|destroy", "pin-01HZX", false},
      {"plugin:window|destroy", "settings2", false},
      {"plugin:window|start_resize_dragging", "pin-01HZX", true},
      {"plugin:window|start_resize_dragging", "pin-", true},
      {"plugin:window|start_resize_dragging", "main", false},
      {"plugin:window|start_resize_dragging", "settings", false},
      {"plugin:window|start_resize_dragging", "pin", false},
      {"plugin:window|start_resize_dragging", "xpin-1", false},
      {"plugin:event|listen", "pin-01HZX", true},
      {"plugin:event|emit", "alarm-overlay", true},
      {"plugin:opener|open_url", "break-overlay", true},
      {"plugin:window|title", "main", true},
      {"plugin:event|listen", "some-other-window", false},
      // Never open to a page.
      {"plugin:window|create", "main", false},
      {"plugin:window|set_size", "settings", false},
      {"plugin:window|close", "settings", false},
      {"plugin:window|set_ignore_cursor_events", "pin-01HZX", false},
      {"plugin:webview|create_webview", "main", false},
      {"plugin:app|exit", "main", false},
      {"plugin:dialog|open", "settings", false},
      {"plugin:clipboard-manager|read_text", "main", false},
      {"plugin:global-shortcut|register", "main", false},
      {"plugin:autostart|enable", "settings", false},
      {"plugin:updater|check", "settings", false},
      {"plugin:log|log", "main", false},
      {"plugin:deep-link|get_current", "main", false},
  };
  for (const auto& c : cases) EXPECT_EQ(table.allows(c.command, c.window), c.allowed) << c.command << " " << c.window;
}

TEST(PermissionsTest, TheOpenerOpensOnlyMailPhoneAndWebLinks) {
  const auto table = page_command_permissions();
  const auto* entry = table.find("plugin:opener|open_url");
  ASSERT_NE(entry, nullptr);
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b=c#d", true}, {"http://localhost:8080/", true}, {"mailto:someone@example.com", true},
      {"tel:+4930123456", true},             {"file:///etc/passwd", false},    {"javascript:alert(1)", false},
      {"ftp://example.com/", false},         {"https:", false},                {" https://example.com", false},
      {"tobri-galdrum://open", false},       {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::url_in_scope(entry->url_scope, c.url), c.allowed) << c.url;
  // No other command carries a URL scope.
  for (const auto& other : table.entries()) {
    if (other.command != "plugin:opener|open_url") {
      EXPECT_TRUE(other.url_scope.empty()) << other.command;
    }
  }
}

}  // namespace
}  // namespace tobri::desktop::pages
