// The built-in window and opener commands as pages call them over the
// headless bridge, with a permission table installed: the transport binds the
// calling window, the table decides, the two actions touch only the caller,
// and the headless backend records what a page did.
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "framework/acl.h"
#include "framework/app.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/http_client.h"
#include "framework/testing/test_env.h"

namespace tobri::fw {
namespace {

using headless::HeadlessBackend;
using testing::send_request;
using testing::TestEnv;

// A table like an app's: queries and the opener for every window, destroy
// for `settings`, resize drags for pinned widgets.
CommandPermissions test_permissions() {
  // Two groups of window label patterns: the fixed windows, and the pinned widgets by prefix.
  const std::vector<std::vector<std::string>> everyone{{"main", "settings"}, {"pin-*"}};
  std::vector<AllowedCommand> entries;
  // inner_position is let through although run_window_builtin has no answer for it. That lets a
  // test tell "not found", which the framework says, from "not allowed", which the table says.
  for (const char* name : {"title", "inner_size", "inner_position", "outer_position", "is_visible", "is_focused",
                           "is_resizable", "is_decorated", "is_always_on_top", "scale_factor", "get_all_windows",
                           "available_monitors", "primary_monitor", "current_monitor", "monitor_from_point"}) {
    entries.push_back({std::string("plugin:window|") + name, everyone, {}});
  }
  // The last field is the scope: the URL patterns the argument has to match. The entries with an
  // empty one set no patterns.
  entries.push_back({"plugin:opener|open_url", everyone, {"mailto:*", "tel:*", "http://*", "https://*"}});
  entries.push_back({"plugin:opener|reveal_item_in_dir", everyone, {}});
  entries.push_back({"plugin:window|destroy", {{"settings"}}, {}});
  entries.push_back({"plugin:window|start_resize_dragging", {{"pin-*"}}, {}});
  return CommandPermissions(std::move(entries));
}

class WindowCommandsTest : public ::testing::Test {
 protected:
  // Keeps a plain pointer to the backend before its ownership moves into the builder, so that the
  // tests can go on asking it for its port, window secrets and control file.
  void SetUp() override {
    auto owned = std::make_unique<HeadlessBackend>();
    backend_ = owned.get();
    Builder builder(std::move(owned));
    builder.facility(command_permissions_facility(test_permissions()));
    auto built = std::move(builder).build(TestEnv::config());
    ASSERT_TRUE(built) << built.error().message;
    app_ = std::move(built).value();
  }

  // Runs the app on this thread and `client` on another, then ends the app.
  void run(const std::function<void(const AppHandle&)>& client) {
    // Declared outside the event callback so that the thread outlives it. The jthread joins when
    // this function returns, which keeps `client` and whatever the test body captured by reference
    // alive for as long as the thread uses them.
    std::jthread worker;
    app_->run([&](const AppHandle& handle, const RunEvent& event) {
      if (event.kind != RunEvent::Kind::Ready) return;
      worker = std::jthread([&client, handle] {
        // The client sends blocking requests, so it runs off the thread that runs the app. The
        // exit is then posted to the main thread; without it app_->run would not return and the
        // test would hang.
        client(handle);
        (void)handle.run_on_main([handle] { handle.exit(0); });
      });
    });
  }

  // Creates the window and returns the secret that call() sends to speak as that window. The fixed
  // size and position are the numbers the query test expects back. EXPECT is used because ASSERT
  // cannot be used in a function that returns a value.
  std::string open(const AppHandle& app, const std::string& label, const std::string& title = "") {
    WindowOptions options;
    options.label = label;
    options.url = "index.html";
    options.title = title;
    options.width = 300;
    options.height = 200;
    options.x = 10;
    options.y = 20;
    EXPECT_TRUE(app.create_window(options));
    return backend_->window_secret(label).value_or("");
  }

  // A page's command call; answers {"ok", "value"|"error"}.
  Json call(const std::string& secret, const std::string& cmd, const Json& args = Json::object()) {
    // The header with the secret, not an argument, tells the bridge which window is calling, so a
    // test changes the caller by passing another secret. Refusals also arrive with status 200; the
    // outcome is in the body's `ok`.
    const auto answer = send_request(backend_->port(), "POST", "app.localhost:" + std::to_string(backend_->port()),
                                     "/__tobri/ipc", {{"Origin", backend_->app_origin()}, {"X-Tobri-Window", secret}},
                                     Json{{"cmd", cmd}, {"args", args}}.dump());
    EXPECT_EQ(answer.status, 200) << cmd;
    return answer.json();
  }
  static Json refused(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }
  static Json resolved(const Json& value) { return Json{{"ok", true}, {"value", value}}; }

  Json control(const std::string& target) {
    std::ifstream in(backend_->control_file());
    const auto token = Json::parse(in)["token"].get<std::string>();
    return send_request(backend_->port(), "GET", "127.0.0.1:" + std::to_string(backend_->port()), target,
                        {{"Authorization", "Bearer " + token}})
        .json();
  }

  // Members are destroyed in reverse order, so the app goes before the environment it was built
  // in. `backend_` owns nothing and is valid while the app lives.
  TestEnv env_;
  HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<App> app_;
};

TEST_F(WindowCommandsTest, OnlyTheSettingsWindowDestroysAndOnlyItself) {
  run([&](const AppHandle& app) {
    const auto main = open(app, "main");
    const auto settings = open(app, "settings");
    // The caller names itself, so the calling-window check would pass; the refusal comes from the
    // table, which grants destroy to `settings`.
    EXPECT_EQ(call(main, "plugin:window|destroy", {{"label", "main"}}),
              refused("Command plugin:window|destroy not allowed by ACL"));
    // Here the table allows the caller, and the label naming another window is what stops the
    // call.
    EXPECT_EQ(call(settings, "plugin:window|destroy", {{"label", "main"}}),
              refused("plugin:window|destroy acts only on the calling window `settings`"));
    // A number is refused while the label is being read, before it is compared with the caller.
    EXPECT_EQ(call(settings, "plugin:window|destroy", {{"label", 7}}),
              refused("invalid args `label` for command `plugin:window|destroy`: expected a string"));
    // None of the three refusals may have reached the backend. The extra parentheses keep the
    // commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(control("/control/destroyed"), (Json{{"labels", Json::array()}}));
    EXPECT_TRUE(app.window("main"));

    // The window is gone afterwards, yet its own call still gets an answer.
    EXPECT_EQ(call(settings, "plugin:window|destroy", {{"label", "settings"}}), resolved(nullptr));
    EXPECT_FALSE(app.window("settings"));
    EXPECT_TRUE(app.window("main"));
    EXPECT_EQ(control("/control/destroyed"), (Json{{"labels", {"settings"}}}));
  });
}

TEST_F(WindowCommandsTest, APinnedWidgetStartsResizeDragsFromItsOwnWindow) {
  run([&](const AppHandle& app) {
    const auto main = open(app, "main");
    const auto pin = open(app, "pin-01HZX");
    // Naming the own label is the same as leaving it out, as the next call does.
    EXPECT_EQ(call(pin, "plugin:window|start_resize_dragging", {{"label", "pin-01HZX"}, {"value", "SouthEast"}}),
              resolved(nullptr));
    EXPECT_EQ(call(pin, "plugin:window|start_resize_dragging", {{"value", "West"}}), resolved(nullptr));
    // Direction names are case-sensitive, so "southeast" matches no entry, and the error lists the
    // names that do.
    EXPECT_EQ(call(pin, "plugin:window|start_resize_dragging", {{"value", "southeast"}}),
              refused("invalid args `value` for command `plugin:window|start_resize_dragging`: expected one of "
                      "East, North, NorthEast, NorthWest, South, SouthEast, SouthWest, West"));
    // The direction is valid, but the calling-window check comes before it is read, so the error
    // is about the window.
    EXPECT_EQ(call(pin, "plugin:window|start_resize_dragging", {{"label", "main"}, {"value", "East"}}),
              refused("plugin:window|start_resize_dragging acts only on the calling window `pin-01HZX`"));
    // `main` acts on itself here, yet the table grants drags to labels matching "pin-*" alone.
    EXPECT_EQ(call(main, "plugin:window|start_resize_dragging", {{"value", "East"}}),
              refused("Command plugin:window|start_resize_dragging not allowed by ACL"));
    // The two accepted calls appear in the order they were made; the three refused ones left no
    // trace.
    EXPECT_EQ(control("/control/resize-drags"),
              (Json{{"drags",
                     {{{"label", "pin-01HZX"}, {"direction", "SouthEast"}}, {{"label", "pin-01HZX"}, {"direction", "West"}}}}}));
  });
}

TEST_F(WindowCommandsTest, QueriesAnswerFromAnyWindowsState) {
  run([&](const AppHandle& app) {
    const auto main = open(app, "main", "Tobri Galdrum");
    // Opened last, so this window holds the focus and `main` does not, which the two is_focused
    // checks below rely on.
    open(app, "settings", "Settings");
    EXPECT_EQ(call(main, "plugin:window|title"), resolved("Tobri Galdrum"));
    EXPECT_EQ(call(main, "plugin:window|title", {{"label", "settings"}}), resolved("Settings"));
    // The table lets the query pass, since it judges the caller; the unknown label fails later, in
    // the state lookup.
    EXPECT_EQ(call(main, "plugin:window|title", {{"label", "nope"}}), refused("window `nope` not found"));
    // Size and position are those open() asked for, here and in the next check.
    EXPECT_EQ(call(main, "plugin:window|inner_size"), resolved({{"width", 300}, {"height", 200}}));
    EXPECT_EQ(call(main, "plugin:window|outer_position"), resolved({{"x", 10}, {"y", 20}}));
    EXPECT_EQ(call(main, "plugin:window|is_visible"), resolved(true));
    EXPECT_EQ(call(main, "plugin:window|is_focused", {{"label", "settings"}}), resolved(true));
    EXPECT_EQ(call(main, "plugin:window|is_focused"), resolved(false));
    EXPECT_EQ(call(main, "plugin:window|scale_factor"), resolved(1.0));
    EXPECT_EQ(call(main, "plugin:window|get_all_windows"), resolved({"main", "settings"}));

    // The single monitor of the headless backend. Its work area equals its full bounds, and the
    // three monitor queries and the point lookup must all give this same object.
    const Json monitor{{"name", "Headless"},
                       {"size", {{"width", 1920}, {"height", 1080}}},
                       {"position", {{"x", 0}, {"y", 0}}},
                       {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1080}}}}},
                       {"scaleFactor", 1.0}};
    // Json::array is spelled out because braces around a single Json value may be read as a copy
    // of it instead of a list of one.
    EXPECT_EQ(call(main, "plugin:window|available_monitors"), resolved(Json::array({monitor})));
    EXPECT_EQ(call(main, "plugin:window|primary_monitor"), resolved(monitor));
    EXPECT_EQ(call(main, "plugin:window|current_monitor"), resolved(monitor));
    // The monitor covers x from 0 up to but not including 1920, so 1919 is the last column inside
    // and 1920, in the next check, belongs to no monitor and gives null.
    EXPECT_EQ(call(main, "plugin:window|monitor_from_point", {{"x", 1919}, {"y", 0}}), resolved(monitor));
    EXPECT_EQ(call(main, "plugin:window|monitor_from_point", {{"x", 1920}, {"y", 0}}), resolved(nullptr));
    // Allowed, but this framework does not know a window's frame.
    EXPECT_EQ(call(main, "plugin:window|inner_position"), refused("Command plugin:window|inner_position not found"));
  });
}

TEST_F(WindowCommandsTest, TheOpenerOpensOnlyLinksInsideItsScope) {
  run([&](const AppHandle& app) {
    const auto main = open(app, "main");
    EXPECT_EQ(call(main, "plugin:opener|open_url", {{"url", "https://example.com/a?b#c"}}), resolved(nullptr));
    EXPECT_EQ(call(main, "plugin:opener|open_url", {{"url", "mailto:someone@example.com"}}), resolved(nullptr));
    // The scope matches, and the opener opens, the link as a browser reads it.
    EXPECT_EQ(call(main, "plugin:opener|open_url", {{"url", "HTTPS://Example.org/y z"}}), resolved(nullptr));
    // The leading tab does not hide the scheme: the link still reads as a file URL and falls
    // outside the scope. The error quotes the text as the page sent it, tab included.
    EXPECT_EQ(call(main, "plugin:opener|open_url", {{"url", "\tfile:///etc/passwd"}}),
              refused("Not allowed to open url \tfile:///etc/passwd"));
    EXPECT_EQ(call(main, "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
              refused("Not allowed to open url file:///etc/passwd"));
    EXPECT_EQ(call(main, "plugin:opener|open_url", {{"url", "javascript:alert(1)"}}),
              refused("Not allowed to open url javascript:alert(1)"));
    // A missing argument is reported as such, not as a link outside the scope.
    EXPECT_EQ(call(main, "plugin:opener|open_url"),
              refused("invalid args `url` for command `plugin:opener|open_url`: missing required key url"));
    // The table allows this command, so the refusal shows that the framework does not implement
    // it.
    EXPECT_EQ(call(main, "plugin:opener|reveal_item_in_dir", {{"path", "/tmp"}}),
              refused("Command plugin:opener|reveal_item_in_dir not found"));
    // Holds the three accepted links in call order, in their parsed form: for the last one, scheme
    // and host are in lower case and the space has become %20.
    EXPECT_EQ(control("/control/opened"),
              (Json{{"opened",
                     {{{"kind", "url"}, {"target", "https://example.com/a?b#c"}},
                      {{"kind", "url"}, {"target", "mailto:someone@example.com"}},
                      {{"kind", "url"}, {"target", "https://example.org/y%20z"}}}}}));
  });
}

// The scope and the opener read a link alike: what the scope lets through is
// opened, as the scope matched it; what it does not is refused by it, and
// nothing opens. Never the scope's yes and the opener's no.
TEST_F(WindowCommandsTest, WhatTheScopeLetsThroughTheOpenerOpens) {
  // `opened` is the exact text the backend must record, which often differs from the input: outer
  // spaces are trimmed, and tabs and newlines are dropped wherever they stand. Spaces in an opaque
  // path stay, except one right before a query, so "tel:+1 ?x" becomes "tel:+1%20?x". The literal
  // with the two UTF-8 bytes is split because the c after them would count as a hex digit.
  const struct {
    std::string url;
    std::optional<std::string> opened;  // none: outside the scope
  } cases[] = {
      {"tel:+1 555", "tel:+1 555"},  // an opaque path keeps its spaces
      {"tel:+1 555 0100#a b", "tel:+1 555 0100#a%20b"},
      {"tel:+1 ?x", "tel:+1%20?x"},
      {"mailto:a b@x", "mailto:a b@x"},
      {"mailto:a@x?subject=hi there", "mailto:a@x?subject=hi%20there"},
      {"mailto:-x@y", "mailto:-x@y"},
      {"https://example.com/a b", "https://example.com/a%20b"},
      {"HTTPS://X", "https://x/"},
      {" https://x/", "https://x/"},
      {"https://x/ ", "https://x/"},
      {"https://exa\tmple.com/", "https://example.com/"},
      {"https://x/a\nb", "https://x/ab"},
      {"tel:\t+1 555", "tel:+1 555"},
      {"tel:+1\x01\x7f", "tel:+1%01%7F"},
      {"https://b\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example/"},
      {"https://exa mple.com", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"java\nscript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"-https://x/", std::nullopt},
      {"--help", std::nullopt},
      {"tel", std::nullopt},
  };
  run([&](const AppHandle& app) {
    const auto main = open(app, "main");
    // Collects the expected records as the cases run, for the single comparison at the end.
    Json opened = Json::array();
    for (const auto& c : cases) {
      const Json answer = call(main, "plugin:opener|open_url", {{"url", c.url}});
      if (c.opened) {
        EXPECT_EQ(answer, resolved(nullptr)) << c.url;
        opened.push_back({{"kind", "url"}, {"target", *c.opened}});
      } else {
        // The message has to carry the link as written, even where the parser would have changed
        // it, as with the newline inside "java\nscript".
        EXPECT_EQ(answer, refused("Not allowed to open url " + c.url)) << c.url;
      }
    }
    // Comparing the whole list once proves more than each answer could: every accepted link was
    // opened once, in order and in its parsed form, and no refused link was opened at all.
    EXPECT_EQ(control("/control/opened"), (Json{{"opened", opened}}));
  });
}

}  // namespace
}  // namespace tobri::fw
