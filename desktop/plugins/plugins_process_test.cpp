// The plug-in commands over the headless bridge of the real binary, started
// fresh with its own folders: the four built-ins in rank order, developer
// mode and its gate, a folder previewed through the dialog, installed after
// confirmation, listed, and removed with its rows. A built-in's row that no
// longer reads is written again at start as the user left it, and logged.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/core_state.h"
#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using nlohmann::json;

// The ids keep the order of the list, so a comparison with a literal vector checks rank order as
// well as membership. Each entry must hold a string under "id"; a value of another type throws
// from the JSON conversion.
std::vector<std::string> ids_of(const json& list) {
  std::vector<std::string> ids;
  for (const auto& p : list) ids.push_back(p["id"]);
  return ids;
}

// Quits through the page while `caller` still waits for the answer it puts in
// `answer`: the app ends with 0 (a hung quit is killed, so the caller's
// request ends with the process) and the waiting call is answered. The
// answer's body.
json quit_while_waiting(RunningApp& app, const PageCalls& panel, std::thread& caller, const HttpAnswer& answer) {
  // The quit goes out on this thread because `caller` is still blocked in its own request. Waiting
  // for the process comes before the join: if the app hung, a join placed first would block for
  // good, while here the wait gives up, the kill closes the connection and the join can return.
  app.call(panel.secret(), "shell_quit");
  const std::optional<int> exited = app.process().wait();
  if (!exited) app.process().signal(SIGKILL);
  // The other thread writes `answer`, so it may be read only after this join. A quit that had to
  // be killed leaves `exited` empty, which does not equal 0, so the expectation below fails.
  caller.join();
  EXPECT_EQ(exited, 0);
  EXPECT_EQ(answer.status, 200) << answer.body;
  // Parsing without exceptions turns a broken or empty body into a discarded value, so the
  // caller's comparison fails with a message instead of the test ending in a throw.
  return json::parse(answer.body, nullptr, false);
}

// One app runs through the whole life of a folder plug-in, and each step relies on the state the
// one before it left: the gate is tried while developer mode is still off, the preview comes
// before the install, and the count of four after the removal holds only because nothing else was
// added.
TEST(PluginsOverTheBridge, AFreshAppListsTheBuiltInsAndLoadsAFolderPluginInDeveloperMode) {
  RunningApp app(kTestClockEnv);
  PageCalls settings(app, "settings");

  const json list = settings.value("plugins_list");
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas. In
  // the JSON literals here, a list made up only of pairs that start with a string becomes an
  // object, so {{"kind", "bundled"}} is {"kind":"bundled"}, while {"notifications", "network"}
  // stays an array.
  EXPECT_EQ(ids_of(list), (std::vector<std::string>{"galdrum.tobri.tasks", "galdrum.tobri.timer",
                                                    "galdrum.tobri.notes", "galdrum.tobri.media"}));
  for (const auto& p : list) EXPECT_EQ(p["source"], (json{{"kind", "bundled"}}));
  EXPECT_EQ(settings.value("plugins_get_developer_mode"), false);

  const fs::path folder = app.folders().root() / "work" / "weather";
  fs::create_directories(folder);
  const json manifest = {{"id", "dev.weather"},
                         {"name", "Weather"},
                         {"version", "1.0.0"},
                         {"apiVersion", 1},
                         {"widget", {{"minSize", {{"w", 2}, {"h", 2}}}, {"defaultSize", {{"w", 3}, {"h", 2}}}}},
                         {"permissions", {"notifications", "network"}},
                         {"network", {{"domains", {"api.example.com"}}}}};
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // app finds a complete manifest when it reads the folder.
  std::ofstream(folder / "manifest.json") << manifest.dump();
  const json confirmed = {{"permissions", {"notifications", "network"}}, {"domains", {"api.example.com"}}};
  // The same arguments are used twice, first refused and later accepted. Since they don't change
  // in between, the refusal can only come from developer mode being off.
  const json install = {{"path", folder.string()}, {"confirmed", confirmed}};

  EXPECT_EQ(settings.error("plugins_install_folder", install),
            (json{{"kind", "invalidState"}, {"message", "Turn on developer mode to load plugins from a folder"}}));
  EXPECT_EQ(settings.error("plugins_pick_folder"),
            (json{{"kind", "invalidState"}, {"message", "Turn on developer mode to load plugins from a folder"}}));

  EXPECT_EQ(settings.value("plugins_set_developer_mode", {{"enabled", true}}), nullptr);
  EXPECT_EQ(settings.value("plugins_get_developer_mode"), true);

  // The preview through the folder dialog, as the page shows it for confirmation.
  ASSERT_EQ(app.control("POST", "/control/dialogs/answers", json::array({{{"cancel", true}}, {{"files", {folder.string()}}}})).status, 200);
  // The scripted answers are used up in order. The first is the cancel, which yields null rather
  // than an error; the second names the folder and yields the preview.
  EXPECT_EQ(settings.value("plugins_pick_folder"), nullptr);
  const json picked = settings.value("plugins_pick_folder");
  EXPECT_EQ(picked["path"], folder.string());
  EXPECT_EQ(picked["manifest"]["permissions"], confirmed["permissions"]);
  EXPECT_EQ(picked["manifest"]["network"]["domains"], confirmed["domains"]);
  // Picking only reads the folder. The plug-in is not installed until plugins_install_folder is
  // called with the confirmed permissions and domains.
  EXPECT_EQ(picked["installed"], false);

  const json installed = settings.value("plugins_install_folder", install);
  EXPECT_EQ(installed["id"], "dev.weather");
  EXPECT_EQ(installed["source"], (json{{"kind", "folder"}, {"path", folder.string()}}));
  EXPECT_EQ(installed["grants"], json::parse(R"([{"permission":"notifications","state":"granted"},{"permission":"network","state":"granted"}])"));
  // A folder plug-in is listed after the four built-ins, so the last id is the new one.
  EXPECT_EQ(ids_of(settings.value("plugins_list")).back(), "dev.weather");

  EXPECT_EQ(settings.value("plugins_settings_get", {{"pluginId", "dev.weather"}}), json::object());
  EXPECT_EQ(settings.value("plugins_storage_used", {{"pluginId", "dev.weather"}}), 0);

  EXPECT_EQ(settings.value("plugins_uninstall", {{"pluginId", "dev.weather"}}), nullptr);
  EXPECT_EQ(ids_of(settings.value("plugins_list")).size(), 4u);
  // Removing it a second time is an error and not a silent success: the row went with the first
  // call, so the id is unknown now.
  EXPECT_EQ(settings.error("plugins_uninstall", {{"pluginId", "dev.weather"}}),
            (json{{"kind", "notFound"}, {"message", "plugin dev.weather not found"}}));
  EXPECT_TRUE(fs::exists(folder / "manifest.json"));  // the developer's folder stays

  // The built-in timer turned off is listed off; built-ins are never removed.
  EXPECT_EQ(settings.value("plugins_set_enabled", {{"pluginId", "galdrum.tobri.timer"}, {"enabled", false}})["enabled"], false);
  // Index 1 is the timer in the rank order checked at the start. Turning a built-in off changes
  // its flag but not its place in the list.
  EXPECT_EQ(settings.value("plugins_list")[1]["enabled"], false);
  EXPECT_EQ(settings.error("plugins_uninstall", {{"pluginId", "galdrum.tobri.timer"}}),
            (json{{"kind", "invalidState"}, {"message", "Built-in plugins can be turned off, not removed"}}));
  EXPECT_EQ(settings.value("plugins_pending_updates"), json::array());
}

// Writes a plug-in folder and installs it, every permission confirmed.
void install_folder_plugin(RunningApp& app, const PageCalls& page, const json& manifest) {
  // Developer mode has to be on before this is called, or the install is refused. The folder is
  // named after the id, so several plug-ins can be installed in one test without sharing a
  // manifest.
  const fs::path folder = app.folders().root() / "work" / manifest["id"].get<std::string>();
  fs::create_directories(folder);
  std::ofstream(folder / "manifest.json") << manifest.dump();
  // What is confirmed is copied from the manifest itself. A manifest without permissions or
  // without a network part confirms empty arrays, so both keys are present in the request either
  // way.
  const json confirmed = {{"permissions", manifest.value("permissions", json::array())},
                          {"domains", manifest.contains("network") ? manifest["network"]["domains"] : json::array()}};
  EXPECT_EQ(page.value("plugins_install_folder", {{"path", folder.string()}, {"confirmed", confirmed}})["id"], manifest["id"]);
}

json frame_manifest(const std::string& id, const json& extra) {
  // The smallest manifest the tests install, with `extra` laid over it. The name is built from the
  // id because it turns up in messages and titles: "dev.echo" becomes "Test dev.echo", as in "Test
  // dev.echo didn't answer in time".
  json m = {{"id", id},
            {"name", "Test " + id},
            {"version", "1.0.0"},
            {"apiVersion", 1},
            {"widget", {{"minSize", {{"w", 2}, {"h", 2}}}, {"defaultSize", {{"w", 3}, {"h", 2}}}}}};
  // The merge is by top-level key: an entry in `extra` replaces the whole entry of that name and
  // is not merged into it. `extra` has to be an object, and an empty one changes nothing.
  m.update(extra);
  return m;
}

// The test works on the data folder directly before and after the app's run. It first creates the
// database and damages one row, then lets the app start on it, and at last opens the database
// again to read the grant rows that the bridge calls here don't show.
TEST(PluginsAtStart, ABuiltInWhoseRowNoLongerReadsIsWrittenAgainAsTheUserLeftItAndLogged) {
  using core::plugins::GrantState;
  using core::plugins::Permission;
  UserFolders folders;
  const std::string media = "galdrum.tobri.media";
  const int64_t installed_at = 1'600'000'000'000;
  // A lambda that returns a value can't use the ASSERT macros, so a failed open is recorded and
  // null is returned. Callers have to assert on the result before they use it.
  const auto open_data = [&] {
    auto opened = core::open_core(folders.data_dir(), std::make_shared<core::SystemClock>());
    EXPECT_TRUE(opened) << opened.error().debug();
    return opened ? opened->core : nullptr;
  };
  {
    // The inner block ends the test's own hold on the database before the app is started on the
    // same folder.
    fs::create_directories(folders.data_dir());
    const auto data = open_data();
    ASSERT_TRUE(data);
    auto& store = data->plugins.store();
    // One plain permission and one service scope are stored, with different states, so that the
    // check at the end can tell kept rows from rows made anew with a single default.
    ASSERT_TRUE(store.set_permission_grant(media, Permission::Network, GrantState::Denied, 1));
    ASSERT_TRUE(store.set_grant(media, "service:acme.x/y@1:read", GrantState::Granted, 1));
    // Turned off long ago, and its manifest no longer reads.
    ASSERT_TRUE(data->store->with([&](core::store::Connection& c) {
      // The statement goes past the plug-in store straight to the table, since the text it leaves
      // as the manifest, {"id": 7 without its closing brace, is not valid JSON. Only the manifest
      // is damaged: the enabled flag and the install time stay readable and have to survive.
      return c.execute_batch("UPDATE plugins SET enabled = 0, installed_at = " + std::to_string(installed_at) +
                             ", manifest = '{\"id\": 7' WHERE id = '" + media + "'");
    }));
  }

  // The app is started by hand here because the folders had to be filled first. The log and the
  // list are looked at only after set-up has ended, as the row is written again during the start.
  AppProcess app(folders, {}, kTestClockEnv);
  const auto bridge = wait_for_bridge(folders, app);
  ASSERT_TRUE(bridge) << app.output() << app.errors();
  ASSERT_TRUE(wait_for_set_up(*bridge, app)) << app.output() << app.errors();
  EXPECT_NE(app.output().find("[tobri_desktop_lib][WARN] built-in plugin " + media +
                              " did not read and was written again: "),
            std::string::npos)
      << app.output();

  const json list = call_main(*bridge, "plugins_list");
  ASSERT_EQ(list["ok"], true) << list.dump();
  // Stays null when no entry has the id, which the assertion after the loop turns into a clear
  // failure instead of a read from an empty value.
  json listed;
  for (const auto& p : list["value"]) {
    if (p["id"] == media) listed = p;
  }
  ASSERT_FALSE(listed.is_null()) << list.dump();
  // The flag and the time come from the old row. The name can't, because the damaged manifest held
  // none, so it shows that the built-in's own manifest was put back.
  EXPECT_EQ(listed["enabled"], false);
  EXPECT_EQ(listed["installedAt"], installed_at);
  EXPECT_EQ(listed["manifest"]["name"], "Media");
  // The process must be gone before the test opens its database again. As a kill leaves no time
  // for work on the way out, the rows read below were stored while the app was running.
  app.signal(SIGKILL);
  app.wait();

  // Its grant rows are those it had.
  const auto data = open_data();
  ASSERT_TRUE(data);
  auto grants = data->plugins.store().list_grants(media);
  ASSERT_TRUE(grants);
  // The two lists are kept apart: the service scope, though stored for the same plug-in, does not
  // show up among the permissions, and the permission does not show up among the scopes.
  EXPECT_EQ(*grants, (std::vector<std::pair<Permission, GrantState>>{{Permission::Network, GrantState::Denied}}));
  auto scopes = data->plugins.store().list_scope_grants(media);
  ASSERT_TRUE(scopes);
  EXPECT_EQ(*scopes, (std::vector<std::pair<std::string, GrantState>>{{"service:acme.x/y@1:read", GrantState::Granted}}));
}

// One page plays every part: it sends calls in the name of both plug-ins and also answers as the
// provider. That is why a service call has to run on a second thread while this one polls for the
// request and replies.
TEST(PluginCallsOverTheBridge, FramesCallTheRuntimeAndOnePluginsServiceAnswersAnother) {
  RunningApp app(kTestClockEnv);
  PageCalls panel(app, "main");
  EXPECT_EQ(panel.value("plugins_set_developer_mode", {{"enabled", true}}), nullptr);
  // The names have to fit together across the two manifests. The service is called
  // "dev.echo/echo@1", the provider's id and the key under "provides"; its method "say" asks for
  // the scope "use", and that is the scope dev.user lists under "uses".
  install_folder_plugin(app, panel,
                        frame_manifest("dev.echo", {{"permissions", {"network"}},
                                                    {"network", {{"domains", {"api.example.com"}}}},
                                                    {"justifications", {{"network", "weather"}}},
                                                    {"provides", {{"echo@1", {{"scopes", {{"use", {{"text", "Use the echo"}}}}},
                                                                              {"methods", {{"say", "use"}}}}}}}}));
  install_folder_plugin(app, panel, frame_manifest("dev.user", {{"uses", {{"dev.echo/echo@1", {"use"}}}}}));
  auto plugin_call = [](const std::string& id, const json& call) {
    return json{{"pluginId", id}, {"widgetId", "w"}, {"call", call}};
  };

  // A call the reader refuses is a plain text naming all 31 kinds in order.
  EXPECT_EQ(panel.error("plugins_call", plugin_call("dev.echo", {{"method", "nope"}})),
            "invalid args `call` for command `plugins_call`: unknown variant `nope`, expected one of `storageGet`, "
            "`storageSet`, `storageDelete`, `storageKeys`, `pillSet`, `pillClear`, `openUrl`, `netFetch`, `notify`, "
            "`peek`, `clipboardWrite`, `clipboardRead`, `locationGet`, `filesPick`, `filesRead`, `mediaGet`, "
            "`mediaControl`, `timerGet`, `tasksList`, `tasksAdd`, `tasksComplete`, `audioPlaying`, `alarmSet`, "
            "`alarmCancel`, `alarmList`, `settingsGet`, `settingsOpen`, `statsRecord`, `serviceCall`, "
            "`serviceAvailable`, `serviceEmit`");
  EXPECT_EQ(panel.error("plugins_call", plugin_call("dev.echo", {{"method", "openUrl"}, {"url", "http://example.com/"}})),
            (json{{"kind", "invalidInput"}, {"message", "Plugins can only open https links"}}));
  // The system's handler gets the link as a browser reads it.
  EXPECT_EQ(panel.value("plugins_call", plugin_call("dev.echo", {{"method", "openUrl"}, {"url", " https://Example.COM/a b?q=\"x\"#top"}})),
            nullptr);
  // The list has one entry, so the http link refused above did not reach the system's handler. The
  // outer space is trimmed, the host is put in lower case, and the inner space and the quotes
  // become %20 and %22. The text can be compared as a whole because the JSON library writes object
  // keys in sorted order.
  EXPECT_EQ(app.control("GET", "/control/opened").json()["opened"].dump(),
            R"([{"kind":"url","target":"https://example.com/a%20b?q=%22x%22#top"}])");
  EXPECT_EQ(panel.value("plugins_call", plugin_call("dev.echo", {{"method", "storageSet"}, {"scope", "plugin"}, {"key", "k"},
                                                                {"value", {{"n", 1}}}})),
            nullptr);
  EXPECT_EQ(panel.value("plugins_call", plugin_call("dev.echo", {{"method", "storageGet"}, {"scope", "plugin"}, {"key", "k"}})),
            (json{{"n", 1}}));
  // dev.echo does hold the network permission, so the refusal is about the form of the host and
  // not about a missing grant.
  EXPECT_EQ(panel.error("plugins_call", plugin_call("dev.echo", {{"method", "netFetch"}, {"request", {{"url", "https://127.0.0.1/"}}}})),
            (json{{"kind", "invalidInput"}, {"message", "IP addresses aren't allowed"}}));

  // dev.user calls dev.echo's service; the test answers as the panel page.
  ASSERT_EQ(panel.invoke("plugin:event|listen", {{"event", "plugins://service-request"}, {"target", {{"kind", "Any"}}}, {"handler", 1}})["ok"],
            true);
  const json say = {{"method", "serviceCall"}, {"service", "dev.echo/echo@1"}, {"name", "say"},
                    {"args", {{"text", "hi"}}}, {"today", "2025-03-07"}};
  json answer;
  // The call does not return until somebody replies or its time is up. Made on this thread it
  // would hang, since the reply below and the moving of the clock both happen here. `answer`
  // belongs to the thread until the join.
  std::thread caller([&] {
    answer = panel.invoke("plugins_call", plugin_call("dev.user", say));
  });
  json request;
  // Holds the sequence number of the newest event seen, so that each poll asks for later ones
  // only. It is carried on into the second call further down, where it keeps the first request
  // from being taken for the second.
  uint64_t after = 0;
  for (int polls = 0; polls < 10 && request.is_null(); ++polls) {
    const json more = app.poll(panel.secret(), after).json()["events"];
    for (const json& e : more) {
      after = e["seq"];
      if (e["event"] == "plugins://service-request") request = e["payload"];
    }
  }
  // The thread has to be joined before the test returns, as destroying a joinable std::thread ends
  // the whole program. Moving the clock makes the call time out, so that the join can finish.
  if (request.is_null()) {
    app.advance_clock(std::chrono::milliseconds(15'000));  // the call gives up
    caller.join();
    FAIL() << "no service request";
  }
  EXPECT_EQ(request["caller"], (json{{"id", "dev.user"}, {"name", "Test dev.user"}}));
  // The reply is sent in the provider's name and matched by the request's id. The text "hi" goes
  // out in the arguments, comes back here as {"heard":"hi"}, and ends up as the value of the first
  // call's answer.
  EXPECT_EQ(panel.value("plugins_service_reply", {{"pluginId", "dev.echo"}, {"id", request["id"]},
                                                  {"reply", {{"value", {{"heard", request["args"]["text"]}}}}}}),
            nullptr);
  caller.join();
  EXPECT_EQ(answer, (json{{"ok", true}, {"value", {{"heard", "hi"}}}}));

  // Unanswered, the call gives up after 15 s on the app's clock.
  std::thread waiting([&] { answer = panel.invoke("plugins_call", plugin_call("dev.user", say)); });
  // The clock may be moved only once the request has been seen. Moved earlier, the 15 s could pass
  // before the call had begun to wait, and with the clock standing still again the call would not
  // time out.
  for (int polls = 0; polls < 10; ++polls) {
    bool seen = false;
    const json more = app.poll(panel.secret(), after).json()["events"];
    for (const json& e : more) {
      after = e["seq"];
      seen = seen || e["event"] == "plugins://service-request";
    }
    if (seen) break;
  }
  app.advance_clock(std::chrono::milliseconds(15'000));
  waiting.join();
  EXPECT_EQ(answer, (json{{"ok", false}, {"error", {{"kind", "invalidState"}, {"message", "Test dev.echo didn't answer in time"}}}}));
}

TEST(PluginCallsOverTheBridge, QuittingEndsAServiceCallThatWaitsForItsProvider) {
  RunningApp app(kTestClockEnv);
  PageCalls panel(app, "main");
  EXPECT_EQ(panel.value("plugins_set_developer_mode", {{"enabled", true}}), nullptr);
  install_folder_plugin(app, panel,
                        frame_manifest("dev.echo", {{"provides", {{"echo@1", {{"scopes", {{"use", {{"text", "Use the echo"}}}}},
                                                                              {"methods", {{"say", "use"}}}}}}}}));
  install_folder_plugin(app, panel, frame_manifest("dev.user", {{"uses", {{"dev.echo/echo@1", {"use"}}}}}));
  // The page subscribes before the call is made, because the request reaches it as an event and
  // the polling below relies on receiving it.
  ASSERT_EQ(panel.invoke("plugin:event|listen", {{"event", "plugins://service-request"}, {"target", {{"kind", "Any"}}}, {"handler", 1}})["ok"],
            true);
  const json call = {{"pluginId", "dev.user"},
                     {"widgetId", "w"},
                     {"call", {{"method", "serviceCall"}, {"service", "dev.echo/echo@1"}, {"name", "say"},
                               {"args", {{"text", "hi"}}}, {"today", "2025-03-07"}}}};
  HttpAnswer answer;
  // The raw call is used instead of the page helper because quit_while_waiting checks the HTTP
  // status as well as the body.
  std::thread caller([&] { answer = app.call(panel.secret(), "plugins_call", call); });
  bool requested = false;
  uint64_t after = 0;
  for (int polls = 0; polls < 10 && !requested; ++polls) {
    const json more = app.poll(panel.secret(), after).json()["events"];
    for (const json& e : more) {
      after = e["seq"];
      requested = requested || e["event"] == "plugins://service-request";
    }
  }
  // Nobody answers; the page confirms the quit while the call still waits.
  EXPECT_TRUE(requested);
  // The clock is not moved in this test, so the 15 s limit can't be what ends the call. The
  // message tells the two apart as well: "stopped" here, "didn't answer in time" for the timeout.
  // The helper also joins the thread, even if no request was seen.
  EXPECT_EQ(quit_while_waiting(app, panel, caller, answer),
            (json{{"ok", false}, {"error", {{"kind", "invalidState"}, {"message", "Test dev.echo stopped"}}}}));
}

TEST(PluginLocationOverTheBridge, APluginGetsThePositionTheServiceGivesAtItsAccuracy) {
  RunningApp app(kTestClockEnv);
  PageCalls panel(app, "main");
  EXPECT_EQ(panel.value("plugins_set_developer_mode", {{"enabled", true}}), nullptr);
  install_folder_plugin(app, panel, frame_manifest("dev.near", {{"permissions", {"location"}},
                                                               {"justifications", {{"location", "local weather"}}}}));
  install_folder_plugin(app, panel, frame_manifest("dev.exact", {{"permissions", {"location:precise"}},
                                                                {"justifications", {{"location:precise", "the route"}}}}));
  // The user allows both when the frames first ask.
  panel.value("plugins_set_grant", {{"pluginId", "dev.near"}, {"permission", "location"}, {"state", "granted"}});
  panel.value("plugins_set_grant", {{"pluginId", "dev.exact"}, {"permission", "location:precise"}, {"state", "granted"}});
  // Returns the whole answer, with "ok" and either a value or an error, so that one comparison
  // serves the cases that succeed and those that fail.
  auto locate = [&](const std::string& id) {
    return json::parse(
        app.call(panel.secret(), "plugins_call", {{"pluginId", id}, {"widgetId", "w"}, {"call", {{"method", "locationGet"}}}}).body);
  };
  const json unavailable = {{"ok", false}, {"error", {{"kind", "invalidState"}, {"message", "Location isn't available right now"}}}};
  // One scripted position serves both accuracies. With "location" the plug-in gets it rounded to a
  // tenth of a degree, 52.51667 to 52.5 and 13.38333 to 13.4, with the accuracy given as 10000 m;
  // with "location:precise" it gets the numbers unchanged.
  const json berlin = {{"position", {{"latitude", 52.51667}, {"longitude", 13.38333}, {"accuracyM", 35}}}};
  struct Case {
    json script;  // null: the start, without a location service
    std::string plugin;
    json answer;
  };
  // The order matters. The row with a null script has to be first, while no location script has
  // been sent to the app, and the five rows fix the list of requests compared further down.
  const Case cases[] = {
      {nullptr, "dev.near", unavailable},
      {berlin, "dev.near", {{"ok", true}, {"value", {{"latitude", 52.5}, {"longitude", 13.4}, {"accuracyM", 10000.0}}}}},
      {berlin, "dev.exact", {{"ok", true}, {"value", {{"latitude", 52.51667}, {"longitude", 13.38333}, {"accuracyM", 35.0}}}}},
      {{{"refuse", "the user said no"}},
       "dev.exact",
       {{"ok", false},
        {"error",
         {{"kind", "invalidState"},
          {"message", "Location is off for apps on this PC (Settings → Privacy → Location Services)"}}}}},
      {{{"unavailable", true}}, "dev.near", unavailable},
  };
  for (const Case& c : cases) {
    if (!c.script.is_null()) {
      ASSERT_EQ(app.control("POST", "/control/location", c.script).status, 200);
    }
    EXPECT_EQ(locate(c.plugin), c.answer) << c.script.dump() << " " << c.plugin;
  }

  // A service that never answers: the call gives up after 30 s on the app's clock.
  ASSERT_EQ(app.control("POST", "/control/location", {{"silent", true}}).status, 200);
  json answer;
  std::thread caller([&] { answer = locate("dev.near"); });
  json seen;
  // The service has to have the request before the clock moves, or the 30 s would pass too early.
  // Six is the five rows of the table, the first included, plus this silent one; their accuracies
  // are coarse, coarse, precise, precise, coarse and coarse.
  for (int polls = 0; polls < 1000; ++polls) {
    seen = app.control("GET", "/control/location").json()["requests"];
    if (seen.size() == 6) break;
  }
  app.advance_clock(std::chrono::milliseconds(30'000));
  caller.join();
  EXPECT_EQ(answer, unavailable);
  EXPECT_EQ(seen, (json{"coarse", "coarse", "precise", "precise", "coarse", "coarse"}));

  // What the script takes has limits.
  const json refused[] = {json::array(), {{"position", {{"latitude", 91}, {"longitude", 0}, {"accuracyM", 1}}}},
                          {{"refuse", std::string(1025, 'x')}}, {{"silent", true}, {"refuse", "no"}}};
  // In turn: a body that is not an object, a latitude beyond 90 degrees, a refusal text of 1025
  // characters, and two outcomes in one script. Each has to be turned down with 400.
  for (const json& body : refused) EXPECT_EQ(app.control("POST", "/control/location", body).status, 400) << body.dump();
}

TEST(PluginLocationOverTheBridge, QuittingEndsARequestTheServiceNeverAnswers) {
  RunningApp app(kTestClockEnv);
  PageCalls panel(app, "main");
  EXPECT_EQ(panel.value("plugins_set_developer_mode", {{"enabled", true}}), nullptr);
  install_folder_plugin(app, panel, frame_manifest("dev.near", {{"permissions", {"location"}},
                                                               {"justifications", {{"location", "local weather"}}}}));
  panel.value("plugins_set_grant", {{"pluginId", "dev.near"}, {"permission", "location"}, {"state", "granted"}});
  ASSERT_EQ(app.control("POST", "/control/location", {{"silent", true}}).status, 200);
  HttpAnswer answer;
  std::thread caller([&] {
    answer = app.call(panel.secret(), "plugins_call", {{"pluginId", "dev.near"}, {"widgetId", "w"}, {"call", {{"method", "locationGet"}}}});
  });
  bool asked = false;
  // The app is fresh, so the first request listed is this call's. Quitting before it shows up
  // would test a call that had not yet got as far as the service.
  for (int polls = 0; polls < 1000 && !asked; ++polls) {
    asked = app.control("GET", "/control/location").json()["requests"].size() == 1;
  }
  // An EXPECT and not an ASSERT: returning here would destroy a thread that is still joinable,
  // which ends the program. The quit below joins it in either case.
  EXPECT_TRUE(asked);
  // The clock stands still: only the quit can end the request.
  EXPECT_EQ(quit_while_waiting(app, panel, caller, answer),
            (json{{"ok", false}, {"error", {{"kind", "invalidState"}, {"message", "Location isn't available right now"}}}}));
}

TEST(PluginFramesOverTheBridge, APluginsOriginServesItsFilesOverHttp) {
  RunningApp app(kTestClockEnv);
  PageCalls panel(app, "main");
  EXPECT_EQ(panel.value("plugins_set_developer_mode", {{"enabled", true}}), nullptr);
  install_folder_plugin(app, panel, frame_manifest("dev.clock", json::object()));
  const fs::path folder = app.folders().root() / "work" / "dev.clock";
  // Written after the install and still served below, so the app reads from the developer's own
  // folder at the time of the request and not from a copy made when installing.
  std::ofstream(folder / "index.html") << "<!doctype html><p>tick</p>";

  const std::string port = std::to_string(app.bridge().port);
  const std::string origin = "http://qx-0.localhost:" + port;
  EXPECT_EQ(panel.value("plugins_frame_origin", {{"pluginId", "dev.clock"}}), origin);
  // Asking again gives the same origin, so a page may repeat the question without moving the
  // plug-in to another slot.
  EXPECT_EQ(panel.value("plugins_frame_origin", {{"pluginId", "dev.clock"}}), origin);
  EXPECT_EQ(panel.error("plugins_frame_origin", {{"pluginId", "galdrum.tobri.tasks"}}),
            (json{{"kind", "invalidInput"}, {"message", "Built-in plugins don't run in frames"}}));

  // The host chooses the plug-in and the path chooses the file; the query plays no part in finding
  // it. The same port and path under qx-1 give 404 further down.
  const HttpAnswer page = send_request(app.bridge().port, "GET", "qx-0.localhost:" + port, "/index.html?view=tile");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><p>tick</p>");
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  // The policy is compared word for word, with the plug-in's own origin, port included, as the
  // only server named. connect-src 'none' keeps a frame from making its own fetch or WebSocket
  // connections.
  EXPECT_EQ(page.header("Content-Security-Policy"),
            "default-src 'none'; script-src " + origin + "/ 'wasm-unsafe-eval'; style-src " + origin +
                "/ 'unsafe-inline'; img-src " + origin + "/ data: blob:; font-src " + origin + "/ data:; media-src " +
                origin + "/ blob:; connect-src 'none'; frame-src 'none'; worker-src 'none'; form-action 'none'; "
                "base-uri 'none'");
  EXPECT_EQ(page.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(page.header("Access-Control-Allow-Origin"), "*");
  // With no-store the browser keeps no copy, so an edited file is seen at the next load.
  EXPECT_EQ(page.header("Cache-Control"), "no-store");

  // Another slot's origin serves nothing of it, and only GET is served.
  EXPECT_EQ(send_request(app.bridge().port, "GET", "qx-1.localhost:" + port, "/index.html").status, 404);
  EXPECT_EQ(send_request(app.bridge().port, "POST", "qx-0.localhost:" + port, "/index.html").status, 405);
  EXPECT_EQ(send_request(app.bridge().port, "GET", "qx-0.localhost:" + port, "/manifest.txt").status, 404);
  // %2e%2e is ".." in percent-encoding, so this path points to the folder above the plug-in's own.
  EXPECT_EQ(send_request(app.bridge().port, "GET", "qx-0.localhost:" + port, "/%2e%2e/x.txt").status, 404);
}

TEST(PickedFilesOverTheBridge, APluginReadsWhatTheUserPickedByHandleOnly) {
  RunningApp app(kTestClockEnv);
  PageCalls panel(app, "main");
  EXPECT_EQ(panel.value("plugins_set_developer_mode", {{"enabled", true}}), nullptr);
  install_folder_plugin(app, panel, frame_manifest("dev.files", {{"permissions", {"files"}},
                                                                 {"justifications", {{"files", "to read your notes"}}}}));
  install_folder_plugin(app, panel, frame_manifest("dev.other", {{"permissions", {"files"}},
                                                                 {"justifications", {{"files", "to read"}}}}));
  // Installing with the permission confirmed is not relied on here; the grant is set for both
  // plug-ins. dev.other needs it too, so that its failed read later is down to the handle and not
  // to a missing permission.
  for (const char* id : {"dev.files", "dev.other"}) {
    EXPECT_EQ(panel.value("plugins_set_grant", {{"pluginId", id}, {"permission", "files"}, {"state", "granted"}})["grants"],
              json::parse(R"([{"permission":"files","state":"granted"}])"));
  }
  const fs::path dir = app.folders().root() / "picks";
  fs::create_directories(dir);
  std::ofstream(dir / "notes.txt") << "caf\xC3\xA9";
  // These nine bytes are not valid UTF-8, which makes the read below answer in base64. Nine bytes
  // give exactly twelve characters, "iVBORw0KGgr/", without padding.
  std::ofstream(dir / "photo.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\xff", 9);
  std::ofstream(dir / "empty.md");
  // 5 x 1024 x 1024 is 5'242'880, so this file is one byte over the 5 MB limit.
  std::ofstream(dir / "big.txt") << std::string(5'242'881, 'a');
  auto call = [](const std::string& id, const json& c) { return json{{"pluginId", id}, {"widgetId", "w"}, {"call", c}}; };
  auto pick = [&](const json& accept, bool multiple) {
    return call("dev.files", {{"method", "filesPick"}, {"accept", accept}, {"multiple", multiple}});
  };

  // A bad accept list is refused before the dialog and uses no budget.
  EXPECT_EQ(panel.error("plugins_call", pick({"txt", "jpeg!"}, false)),
            (json{{"kind", "invalidInput"}, {"message", "\"jpeg!\" isn't a file type"}}));
  EXPECT_EQ(panel.error("plugins_call", pick({"."}, false)),
            (json{{"kind", "invalidInput"}, {"message", "\".\" isn't a file type"}}));
  // Eleven characters are one too many: "abcdefghij", with ten, is accepted in the first pick that
  // opens a dialog.
  EXPECT_EQ(panel.error("plugins_call", pick({"abcdefghijk"}, false)),
            (json{{"kind", "invalidInput"}, {"message", "\"abcdefghijk\" isn't a file type"}}));
  EXPECT_EQ(panel.error("plugins_call", pick(json(std::vector<std::string>(21, "txt")), false)),
            (json{{"kind", "invalidInput"}, {"message", "at most 20 file types"}}));

  ASSERT_EQ(app.control("POST", "/control/dialogs/answers",
                        json::array({{{"cancel", true}},
                                     {{"files", {(dir / "notes.txt").string()}}},
                                     {{"files", {(dir / "photo.png").string(), (dir / "empty.md").string(),
                                                 (dir / "big.txt").string()}}}}))
                .status,
            200);
  // A cancelled pick is an empty list, not an error, yet it counts towards the limit: with the two
  // picks after it, it makes up the three allowed within 10 s. The four refused accept lists above
  // did not count.
  EXPECT_EQ(panel.value("plugins_call", pick({".TXT", "md", "..csv", "abcdefghij"}, false)), json::array());
  const json one = panel.value("plugins_call", pick(json::array(), false));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["name"], "notes.txt");
  // The size is in bytes, not characters: "café" has four characters, but its last one takes two
  // bytes in UTF-8.
  EXPECT_EQ(one[0]["size"], 5);
  EXPECT_EQ(one[0]["handle"].get<std::string>().size(), 26u);
  const json three = panel.value("plugins_call", pick(json::array({"png"}), true));
  // The file over the limit is handed out like the others; its size is checked when it is read.
  ASSERT_EQ(three.size(), 3u);
  // The fourth pick within 10 s opens no dialog.
  EXPECT_EQ(panel.error("plugins_call", pick(json::array(), false)),
            (json{{"kind", "invalidState"}, {"message", "Too many requests — try again later"}}));

  const json dialogs = app.control("GET", "/control/dialogs").json()["dialogs"];
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0]["title"], "Choose a file for Test dev.files");
  // The types reach the dialog without their leading dots and in lower case: ".TXT" becomes "txt"
  // and "..csv" becomes "csv". An empty accept list gives no filter at all, as the second dialog
  // shows.
  EXPECT_EQ(dialogs[0]["filters"], json::parse(R"([{"name":"Files","extensions":["txt","md","csv","abcdefghij"]}])"));
  EXPECT_EQ(dialogs[0]["parent"], "main");
  EXPECT_EQ(dialogs[0]["multiple"], false);
  EXPECT_EQ(dialogs[1]["filters"], json::array());
  EXPECT_EQ(dialogs[2]["multiple"], true);

  // A dialog that cannot be shown fails the pick instead of passing for a
  // cancel (here the answer scripted is a button's, which no file dialog has).
  app.advance_clock(std::chrono::seconds(10));
  ASSERT_EQ(app.control("POST", "/control/dialogs/answers", json::array({{{"button", 0}}})).status, 200);
  EXPECT_EQ(panel.error("plugins_call", pick(json::array(), false)),
            (json{{"kind", "internal"}, {"message", "Something went wrong"}}));

  // The plug-in's id is a parameter so that one plug-in's handle can also be tried in the name of
  // another.
  auto read = [&](const std::string& id, const json& handle) {
    return call(id, {{"method", "filesRead"}, {"handle", handle}});
  };
  EXPECT_EQ(panel.value("plugins_call", read("dev.files", one[0]["handle"])),
            (json{{"data", "caf\xC3\xA9"}, {"encoding", "text"}, {"name", "notes.txt"}, {"size", 5}}));
  EXPECT_EQ(panel.value("plugins_call", read("dev.files", three[0]["handle"])),
            (json{{"data", "iVBORw0KGgr/"}, {"encoding", "base64"}, {"name", "photo.png"}, {"size", 9}}));
  EXPECT_EQ(panel.value("plugins_call", read("dev.files", three[1]["handle"])),
            (json{{"data", ""}, {"encoding", "text"}, {"name", "empty.md"}, {"size", 0}}));
  EXPECT_EQ(panel.error("plugins_call", read("dev.files", three[2]["handle"])),
            (json{{"kind", "invalidState"}, {"message", "big.txt is larger than 5 MB"}}));
  // A handle counts only for the plug-in that picked the file. To another one it is reported as
  // not found, with no hint that it exists.
  EXPECT_EQ(panel.error("plugins_call", read("dev.other", one[0]["handle"])),
            (json{{"kind", "notFound"}, {"message", "file " + one[0]["handle"].get<std::string>() + " not found"}}));
  // The handle stands for the path and not for a stored copy: the read that worked above fails
  // once the file is gone, though the handle is still known.
  fs::remove(dir / "notes.txt");
  EXPECT_EQ(panel.error("plugins_call", read("dev.files", one[0]["handle"])),
            (json{{"kind", "invalidState"}, {"message", "notes.txt isn't there any more"}}));

  // The settings window lists the picks, newest first, with their paths.
  const json listed = panel.value("plugins_files", {{"pluginId", "dev.files"}});
  // One file from the second pick and three from the third. The cancelled and the failed pick left
  // nothing, and the deleted notes.txt keeps its entry.
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const json& f) {
    return f["handle"] == one[0]["handle"] && f["path"] == (dir / "notes.txt").string();
  }));
}

}  // namespace
}  // namespace tobri::desktop
