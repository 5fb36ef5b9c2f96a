// The app's page command permissions: what each kind of window may call.
#include "desktop/pages/permissions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tobri::desktop::pages {
namespace {

// Asks the app's real permission table what it grants, with one label for each kind of window. The
// first test counts the commands open to all five labels, the second checks single pairs of
// command and window, and the third runs links through the scope stored on the opener's entry.
// Each test builds its own table, so none depends on another having run.
const char* const kWindows[] = {"main", "settings", "break-overlay", "alarm-overlay", "pin-01HZX3K4Q9V6ABCDEFGHJKMN"};

TEST(PermissionsTest, NinetyFourCommandsAreOpenToEveryWindowAndTwoToOneKindEach) {
  const auto table = page_command_permissions();
  ASSERT_EQ(table.entries().size(), 96u);
  int open_to_all = 0;
  for (const auto& entry : table.entries()) {
    // A search for the prefix that may match at position 0 only, which makes it a starts-with
    // check.
    EXPECT_EQ(entry.command.rfind("plugin:", 0), 0u) << entry.command;
    bool all = true;
    for (const char* window : kWindows) all = all && table.allows(entry.command, window);
    // Adds 1 when all five windows were allowed. The destroy command fails at "main" and the
    // resize drag at "main" too, so 96 entries leave 94.
    open_to_all += all;
  }
  EXPECT_EQ(open_to_all, 94);
}

TEST(PermissionsTest, EachWindowGetsWhatItsPageNeeds) {
  const auto table = page_command_permissions();
  // The near misses test how labels are matched. "settings2" is refused because a plain label must
  // match whole; "pin-" is allowed because the star also matches nothing; "xpin-1" is refused
  // because the pattern starts at the label's beginning. A command without an entry is refused for
  // whatever window asks.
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
  // Stops the test here if the entry is gone, as the loop below reads its scope through this
  // pointer.
  ASSERT_NE(entry, nullptr);
  // The scope sees a link as a browser reads it, and the opener opens it so.
  const struct {
    const char* url;
    std::optional<std::string> opened;  // none: refused
  } cases[] = {
      {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
      {"http://localhost:8080/", "http://localhost:8080/"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"tel:+4930123456", "tel:+4930123456"},
      {"HTTPS://example.org/y", "https://example.org/y"},
      {"Mailto:someone@example.com", "mailto:someone@example.com"},
      {" https://Example.com", "https://example.com/"},
      {"ht\ttps://example.org/a b", "https://example.org/a%20b"},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"java\nscript:alert(1)", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"https:", std::nullopt},
      {"https://exa mple.com/", std::nullopt},
      {"tobri-galdrum://open", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::url_in_scope(entry->url_scope, c.url), c.opened) << c.url;
  // No other command carries a URL scope.
  for (const auto& other : table.entries()) {
    // Guards the condition in add_area that gives the scope to this one command.
    if (other.command != "plugin:opener|open_url") {
      EXPECT_TRUE(other.url_scope.empty()) << other.command;
    }
  }
}

}  // namespace
}  // namespace tobri::desktop::pages
