// The page command permission table: patterns over labels and URLs, lookup,
// and the check every built-in command call of a page passes once an app
// has installed a table.
#include "framework/acl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/app_core.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/test_env.h"

namespace tobri::fw {
namespace {

using testing::RecordingSink;
using testing::TestEnv;

TEST(AclTest, PatternsMatchTheWholeText) {
  // The rows probe the edges of a match. "*" may stand for nothing, so "pin-" passes, but the dash
  // is literal, so "pin" fails. Both ends are anchored, so "main2" and "xpin-1" fail, and case
  // counts.
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "", false},
      {"pin-*", "pin-01HZX3K4Q9", true},
      {"pin-*", "pin-", true},
      {"pin-*", "pin", false},
      {"pin-*", "xpin-1", false},
      {"pin-*", "pin-a/b", true},
      {"https://*", "https://example.com/a/b?c#d", true},
      {"https://*", "http://example.com", false},
      {"https://*", "https:/", false},
      {"mailto:*", "mailto:", true},
      {"*", "", true},
      {"?", "", false},
      {"?", "a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(pattern_matches(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
  // The explicit length 6 keeps the NUL and the "x" in the view. Built from the bare literal, the
  // view would end at "pin-", which matches.
  EXPECT_FALSE(pattern_matches("pin-*", std::string_view("pin-\0x", 6)));
}

TEST(AclTest, TheTableIsSortedAndKeepsTheFirstEntryOfACommand) {
  // The title command is listed twice with different windows, and out of order, so that both the
  // sort and the choice of the surviving entry show.
  const CommandPermissions table({
      {"plugin:window|title", {{"main"}}, {}},
      {"plugin:event|listen", {{"main", "settings"}, {"pin-*"}}, {}},
      {"plugin:window|title", {{"settings"}}, {}},
  });
  ASSERT_EQ(table.entries().size(), 2u);
  EXPECT_EQ(table.entries()[0].command, "plugin:event|listen");
  EXPECT_TRUE(table.allows("plugin:window|title", "main"));
  // The second title entry is dropped whole, not merged into the first, so its "settings" window
  // gains nothing.
  EXPECT_FALSE(table.allows("plugin:window|title", "settings"));
  // The match comes from the second window set; one matching pattern in any set is enough.
  EXPECT_TRUE(table.allows("plugin:event|listen", "pin-7"));
  EXPECT_TRUE(table.allows("plugin:event|listen", "settings"));
  EXPECT_FALSE(table.allows("plugin:event|listen", "overlay"));
  EXPECT_FALSE(table.allows("plugin:event|emit", "main"));
  EXPECT_EQ(table.find("plugin:event|emit"), nullptr);
  EXPECT_EQ(table.find("plugin:window|title")->window_sets, (std::vector<std::vector<std::string>>{{"main"}}));
  EXPECT_EQ(acl_refusal("plugin:window|destroy"), "Command plugin:window|destroy not allowed by ACL");
}

// Calls the core directly under the given window label and waits for the answer. The sink is
// shared with the Reply because the Invoke is moved away before the wait.
RecordingSink::Answer invoke_as(const AppHandle& app, const std::string& window, const std::string& command,
                                Json args = Json::object()) {
  auto sink = std::make_shared<RecordingSink>();
  app.core().on_invoke(Invoke{command, std::move(args), window, Reply(sink)});
  return sink->wait();
}

TEST(AclTest, AnInstalledTableGuardsBuiltInCommandsOnly) {
  TestEnv env;
  // Declared before the builder and the app because the handler below holds a reference to it.
  std::vector<std::string> handled;
  Builder builder(make_headless_backend());
  builder.facility(command_permissions_facility(CommandPermissions({
      {"plugin:event|emit", {{"main"}}, {}},
      {"plugin:window|theme", {{"main"}}, {}},
  })));
  // Records each call that gets this far, with its window, so the last check can tell which
  // commands the framework kept to itself.
  builder.command_handler([&](const AppHandle&, Invoke& call) {
    handled.push_back(call.command + " from " + call.window);
    call.reply.resolve(Json());
    return true;
  });
  auto built = std::move(builder).build(TestEnv::config());
  ASSERT_TRUE(built) << built.error().message;
  const auto app = built.value()->handle();

  EXPECT_TRUE(invoke_as(app, "main", "plugin:event|emit", {{"event", "a"}}).ok);
  const struct {
    const char* window;
    const char* command;
    const char* rejection;
  } refused[] = {
      {"settings", "plugin:event|emit", "Command plugin:event|emit not allowed by ACL"},
      {"main", "plugin:event|listen", "Command plugin:event|listen not allowed by ACL"},
      {"main", "plugin:clipboard-manager|read_text", "Command plugin:clipboard-manager|read_text not allowed by ACL"},
      // Allowed, but not a command this framework has.
      {"main", "plugin:window|theme", "Command plugin:window|theme not found"},
  };
  for (const auto& c : refused) {
    // The "theme" row passes the table and fails only at the command lookup, hence its different
    // text.
    const auto answer = invoke_as(app, c.window, c.command, {{"event", "a"}});
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.value, c.rejection);
  }
  // The app's own commands are open to every window.
  EXPECT_TRUE(invoke_as(app, "pin-1", "tasks_create").ok);
  // Without the colon this is not a "plugin:" command, so the table does not apply.
  EXPECT_TRUE(invoke_as(app, "anything", "plugin").ok);
  // The exact list also proves that no built-in call reached the app's handler, whether it was
  // allowed, refused or unknown.
  EXPECT_THAT(handled, ::testing::ElementsAre("tasks_create from pin-1", "plugin from anything"));
}

}  // namespace
}  // namespace tobri::fw
