// The plug-in commands on a built application with its own Core on a real
// database: the list, developer mode and its gate, folder install with its
// confirmation, reload, turning on and off with the frame slots, grants,
// settings with their event, picked files and storage use, removal with its
// cascade and the alarm sync, and the pending updates.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "core/alarms/alarm.h"
#include "core/plugins/record.h"

#include "desktop/alarms/alarms.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/plugins.h"
#include "desktop/testing/board_app.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

// The tests call the commands by name, as a page does, with ok() for an expected answer and
// refused() for an expected error. They go to core_, sql() and host_ directly only to set up
// states the commands can't make, or to check what was stored.
class PluginCommands : public testing::BoardApp {
 protected:
  // The base goes first, because it makes the app_ and core_ that the next lines use. The host
  // exists as application state only after register_plugins, so it is looked up last.
  void SetUp() override {
    BoardApp::SetUp();
    fw::AppHandle handle = app_->handle();
    table_.add(register_plugins(handle, core_));
    host_ = handle.try_state<PluginHost>();
    ASSERT_TRUE(host_);
  }

  // A manifest that validates, with `extra` members laid over it.
  static nlohmann::json manifest(const std::string& id, const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json m = {{"id", id},
                        {"name", "Sample"},
                        {"version", "1.0.0"},
                        {"apiVersion", 1},
                        {"widget", {{"minSize", {{"w", 2}, {"h", 2}}}, {"defaultSize", {{"w", 3}, {"h", 2}}}}}};
    // Replaces whole top-level members and doesn't merge inside them: an `extra` with "widget"
    // must bring the complete widget.
    m.update(extra);
    // Every permission with a reason, which some need.
    if (m.contains("permissions") && !m.contains("justifications")) {
      // A test that passes its own "justifications" keeps them as they are, so it can leave a
      // permission without a reason.
      for (const auto& p : m["permissions"]) m["justifications"][p.get<std::string>()] = "it needs it";
    }
    return m;
  }
  // A plug-in folder holding that manifest text.
  std::string folder(const std::string& name, const std::string& text) {
    const fs::path dir = env_.dir() / "work" / name;
    fs::create_directories(dir);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a command reads it. Calling this again with the same name overwrites the manifest.
    std::ofstream(dir / "manifest.json", std::ios::binary) << text;
    return dir.string();
  }
  Json confirmed(const nlohmann::json& permissions = nlohmann::json::array(),
                 const nlohmann::json& domains = nlohmann::json::array()) {
    // Goes through text because the bridge's Json and nlohmann::json are different types.
    return Json{{"permissions", Json::parse(permissions.dump())}, {"domains", Json::parse(domains.dump())}};
  }
  void developer_mode(bool on) { ok("plugins_set_developer_mode", {{"enabled", on}}); }
  // Confirms exactly what the manifest declares, in its order, so the install passes the
  // comparison. Developer mode must be on already. Answers the stored record.
  Json install(const std::string& id, const nlohmann::json& extra = nlohmann::json::object()) {
    const nlohmann::json m = manifest(id, extra);
    return ok("plugins_install_folder", {{"path", folder(id, m.dump())},
                                         {"confirmed", confirmed(m.value("permissions", nlohmann::json::array()),
                                                                 m.contains("network") ? m["network"]["domains"]
                                                                                       : nlohmann::json::array())}});
  }
  // The bridge's plain-text refusal of an argument.
  std::string argument_refusal(const std::string& command, Json args) {
    // An error of a command is an object with a kind and a message, which refused() checks; an
    // argument the bridge can't read gives a bare string and the handler's work isn't done.
    auto answer = call(command, std::move(args));
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.is_string()) << answer.value.dump();
    // An answer of another type gives "", so the caller's comparison fails without an exception
    // from get().
    return answer.value.is_string() ? answer.value.get<std::string>() : "";
  }
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& p : ok("plugins_list")) ids.push_back(p["id"]);
    return ids;
  }

  // Runs the app's loop on this thread and `client` on another (window work
  // goes through the loop); the app exits when the client is done.
  void run(const std::function<void()>& client) {
    // Declared outside the callback, so it is joined when run() returns, after the loop has ended.
    // That join is what lets the thread use `client` by reference.
    std::jthread worker;
    app_->run([&](const fw::AppHandle& handle, const fw::RunEvent& event) {
      // The client starts once the loop is ready, since before that nothing would serve its window
      // work.
      if (event.kind != fw::RunEvent::Kind::Ready) return;
      worker = std::jthread([&client, handle] {
        client();
        (void)handle.run_on_main([handle] { handle.exit(0); });
      });
    });
  }

  // A function of its own, so that a failed ASSERT returns from it alone: the client thread then
  // still asks the app to exit, and the loop ends.
  void removal();

  std::shared_ptr<PluginHost> host_;
};

TEST_F(PluginCommands, TheBuiltInsAreListedInRankOrderAndDeveloperModeStartsOff) {
  const Json list = ok("plugins_list");
  ASSERT_EQ(list.size(), 4u);
  const char* ids[] = {"galdrum.tobri.tasks", "galdrum.tobri.timer", "galdrum.tobri.notes", "galdrum.tobri.media"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i]["id"], ids[i]);
    // A built-in has no folder, so its source has no path. The text is compared, so an added
    // member would show.
    EXPECT_EQ(list[i]["source"].dump(), R"({"kind":"bundled"})");
    std::vector<std::string> keys;
    for (const auto& [k, v] : list[i].items()) keys.push_back(k);
    // Json keeps the order in which keys were added, so this checks the order as well as the
    // names.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "manifest", "source", "enabled", "grants", "scopeGrants",
                                              "blocked", "installedAt", "updatedAt"}));
  }
  EXPECT_EQ(ok("plugins_pills"), Json::array());
  EXPECT_EQ(ok("plugins_pending_updates"), Json::array());
  EXPECT_EQ(ok("plugins_get_developer_mode"), false);

  // Moves the test clock, so that the updated_at below can come from this write only.
  clock_->set(kStart + 5);
  EXPECT_EQ(ok("plugins_set_developer_mode", {{"enabled", true}}), Json(nullptr));
  EXPECT_EQ(sql("SELECT value, updated_at FROM settings WHERE key = 'plugins.developer_mode'"),
            "true|" + std::to_string(kStart + 5) + "\n");
  EXPECT_EQ(ok("plugins_get_developer_mode"), true);

  // Only the exact text "true" is on, in the get and in the folder gate.
  const std::string dir = folder("gate", manifest("gate.sample").dump());
  for (const char* text : {"TRUE", "True", "1", " true", "true ", "false", ""}) {
    // Written straight into the table, because the command itself stores only "true" and "false".
    sql(std::string("UPDATE settings SET value = '") + text + "' WHERE key = 'plugins.developer_mode'");
    EXPECT_EQ(ok("plugins_get_developer_mode"), false) << text;
    EXPECT_EQ(refused("plugins_install_folder", {{"path", dir}, {"confirmed", confirmed()}}),
              error("invalidState", "Turn on developer mode to load plugins from a folder"))
        << text;
  }
  // Values that a loose reader would take for a boolean; none of them is converted.
  for (const Json& bad : {Json("true"), Json(1), Json(nullptr)}) {
    // rfind with position 0 tests for a prefix; the rest of the text depends on the value that was
    // sent.
    EXPECT_EQ(argument_refusal("plugins_set_developer_mode", {{"enabled", bad}}).rfind(
                  "invalid args `enabled` for command `plugins_set_developer_mode`: ", 0),
              0u);
  }
  EXPECT_EQ(argument_refusal("plugins_set_developer_mode", Json::object()),
            "invalid args `enabled` for command `plugins_set_developer_mode`: command plugins_set_developer_mode "
            "missing required key enabled");
}

TEST_F(PluginCommands, AManifestThatIsNoFileIsRefusedWithoutWaitingForIt) {
  developer_mode(true);
  // A FIFO nobody writes to: opening it to read would wait for a writer.
  const fs::path dir = env_.dir() / "work" / "fifo";
  fs::create_directories(dir);
  // Nothing ever opens this FIFO for writing, so a plain open for reading would hang the test
  // rather than fail it. The refusal has to come from looking at the file's type.
  ASSERT_EQ(::mkfifo((dir / "manifest.json").c_str(), 0600), 0);
  EXPECT_EQ(refused("plugins_install_folder", {{"path", dir.string()}, {"confirmed", confirmed()}}),
            error("invalidInput", "Can't read manifest.json: not a regular file"));
  // Just the four built-ins: nothing was installed.
  EXPECT_EQ(listed_ids().size(), 4u);
}

TEST_F(PluginCommands, AFolderInstallsOnlyAsConfirmed) {
  developer_mode(true);
  const nlohmann::json m =
      manifest("dev.sample", {{"permissions", {"notifications", "network"}},
                              {"justifications", {{"network", "it fetches the weather"}}},
                              {"network", {{"domains", {"api.example.com", "cdn.example.com"}}}}});
  const std::string dir = folder("dev", m.dump());

  struct Refusal {
    std::string name;
    Json args;
    Json answer;
  };
  const fs::path empty = env_.dir() / "work" / "empty";
  fs::create_directories(empty);
  const fs::path nested = env_.dir() / "work" / "nested";
  // Here manifest.json is a directory: it exists, so the answer is "Can't read" and not "No
  // manifest.json".
  fs::create_directories(nested / "manifest.json");
  const std::string changed = "The plugin's permissions changed since you looked \u2014 load it again";
  // Each row is wrong in one point only, so the message shows which check refused it. The three
  // "changed" rows show that the lists are compared by order, by letter case and by length.
  const Refusal refusals[] = {
      {"no manifest", {{"path", empty.string()}, {"confirmed", confirmed()}},
       error("invalidInput", "No manifest.json in " + empty.string())},
      {"permissions in another order",
       {{"path", dir}, {"confirmed", confirmed({"network", "notifications"}, {"api.example.com", "cdn.example.com"})}},
       error("invalidState", changed)},
      {"domains in another case",
       {{"path", dir}, {"confirmed", confirmed({"notifications", "network"}, {"API.example.com", "cdn.example.com"})}},
       error("invalidState", changed)},
      {"a domain left out", {{"path", dir}, {"confirmed", confirmed({"notifications", "network"}, {"api.example.com"})}},
       error("invalidState", changed)},
      {"a newer app", {{"path", folder("newer", manifest("newer.sample", {{"minAppVersion", "0.2.3"}}).dump())}, {"confirmed", confirmed()}},
       error("invalidInput", "Sample needs Tobri Galdrum 0.2.3 or newer")},
      {"a built-in id", {{"path", folder("builtin", manifest("galdrum.tobri.timer").dump())}, {"confirmed", confirmed()}},
       error("invalidInput", "galdrum.tobri.timer is a built-in plugin's id")},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(refused("plugins_install_folder", r.args), r.answer) << r.name;
  const Json unreadable = refused("plugins_install_folder", {{"path", nested.string()}, {"confirmed", confirmed()}});
  EXPECT_EQ(unreadable["kind"], "invalidInput");
  // Only the prefix is compared, since the reason after it may come from the system.
  EXPECT_EQ(unreadable["message"].get<std::string>().rfind("Can't read manifest.json: ", 0), 0u) << unreadable.dump();
  EXPECT_EQ(listed_ids().size(), 4u);  // nothing was stored

  // The confirmation as a two-item array reads the same; other shapes are
  // refused by the bridge.
  clock_->set(kStart + 100);
  // The first list is the permissions and the second the domains. This is the same folder that was
  // refused above, so the refusals left nothing behind that blocks an install.
  const Json installed = ok("plugins_install_folder",
                            {{"path", dir}, {"confirmed", Json::parse(R"([["notifications","network"],["api.example.com","cdn.example.com"]])")}});
  EXPECT_EQ(installed["id"], "dev.sample");
  EXPECT_EQ(installed["source"], (Json{{"kind", "folder"}, {"path", dir}}));
  EXPECT_EQ(installed["enabled"], true);
  EXPECT_EQ(installed["installedAt"], kStart + 100);
  EXPECT_EQ(installed["manifest"].dump(), Json::parse(core::plugins::installed_plugin_json(*core_->plugins.load_plugin("dev.sample")).dump())["manifest"].dump());
  EXPECT_EQ(listed_ids().back(), "dev.sample");
  // In turn: three items instead of two, an object without "domains", a value that is neither
  // object nor array, and a permission in the wrong letter case.
  for (const Json& bad : {Json::parse("[[],[],[]]"), Json::parse(R"({"permissions":[]})"), Json("x"),
                          Json::parse(R"({"permissions":["Network"],"domains":[]})")}) {
    EXPECT_EQ(argument_refusal("plugins_install_folder", {{"path", dir}, {"confirmed", bad}})
                  .rfind("invalid args `confirmed` for command `plugins_install_folder`: ", 0),
              0u)
        << bad.dump();
  }

  // The size limit: 65,536 bytes are read, one more is refused.
  std::string text = manifest("big.sample").dump();
  // Spaces after the JSON are valid, so padding brings the manifest to exactly 65,536 bytes
  // without changing what it says.
  text.resize(65'536, ' ');
  EXPECT_EQ(ok("plugins_install_folder", {{"path", folder("big", text)}, {"confirmed", confirmed()}})["id"], "big.sample");
  // Now 65,537 bytes, written over the same folder. The plug-in is already installed by then, and
  // the limit applies all the same.
  text.push_back(' ');
  EXPECT_EQ(refused("plugins_install_folder", {{"path", folder("big", text)}, {"confirmed", confirmed()}}),
            error("invalidInput", "manifest.json is too large"));
  // The beta of this version is old enough.
  EXPECT_EQ(install("beta.sample", {{"minAppVersion", "0.2.2-beta"}})["id"], "beta.sample");
}

TEST_F(PluginCommands, AReloadReadsTheFolderAgain) {
  developer_mode(true);
  clock_->set(kStart + 10);
  const Json first = install("re.sample", {{"permissions", {"notifications"}}});
  const std::string dir = first["source"]["path"];
  // Turned off so that the reload can be seen to keep it off; a fresh install is on.
  ok("plugins_set_enabled", {{"pluginId", "re.sample"}, {"enabled", false}});

  developer_mode(false);  // a reload does not ask for it
  std::ofstream(fs::path(dir) / "manifest.json") << manifest("re.sample", {{"name", "Renamed"}, {"permissions", {"notifications", "clipboard:read"}}}).dump();
  clock_->set(kStart + 20);
  const Json reloaded = ok("plugins_reload", {{"pluginId", "re.sample"}});
  EXPECT_EQ(reloaded["manifest"]["name"], "Renamed");
  // The granted permission keeps its state and the new one starts as "ask". The order is the
  // manifest's.
  EXPECT_EQ(reloaded["grants"].dump(),
            R"([{"permission":"notifications","state":"granted"},{"permission":"clipboard:read","state":"ask"}])");
  EXPECT_EQ(reloaded["enabled"], false);
  // The install time stays at 10 and only the update time moves to 20: a reload changes the record
  // and doesn't replace it.
  EXPECT_EQ(reloaded["installedAt"], kStart + 10);
  EXPECT_EQ(reloaded["updatedAt"], kStart + 20);

  std::ofstream(fs::path(dir) / "manifest.json") << manifest("other.id").dump();
  // Accepting this would leave the record of one plug-in describing another.
  EXPECT_EQ(refused("plugins_reload", {{"pluginId", "re.sample"}}),
            error("invalidInput",
                  "manifest.json now says \"id\": \"other.id\"; a plugin's id can't change (remove it and load it again)"));
  fs::remove(fs::path(dir) / "manifest.json");
  EXPECT_EQ(refused("plugins_reload", {{"pluginId", "re.sample"}}), error("invalidInput", "No manifest.json in " + dir));
  // Both failed reloads left the stored manifest as the last good one.
  EXPECT_EQ(ok("plugins_list").back()["manifest"]["name"], "Renamed");
  EXPECT_EQ(refused("plugins_reload", {{"pluginId", "galdrum.tobri.notes"}}),
            error("invalidState", "Only developer-mode plugins reload from a folder"));

  // A removed plug-in stays removed.
  std::ofstream(fs::path(dir) / "manifest.json") << manifest("re.sample").dump();
  // The manifest is valid again and has the right id, so the refusal below can come only from the
  // removal.
  ok("plugins_uninstall", {{"pluginId", "re.sample"}});
  EXPECT_EQ(refused("plugins_reload", {{"pluginId", "re.sample"}}), error("notFound", "plugin re.sample not found"));
  EXPECT_EQ(listed_ids().size(), 4u);
}

TEST_F(PluginCommands, TurningOnAndOff) {
  developer_mode(true);
  install("on.sample");
  const std::string dir = ok("plugins_list").back()["source"]["path"];
  // Takes the slot directly instead of through plugins_frame_origin. No other plug-in holds one,
  // so it is the lowest, 0.
  ASSERT_EQ(host_->slots.assign("on.sample", dir), 0u);

  clock_->set(kStart + 30);
  const Json off = ok("plugins_set_enabled", {{"pluginId", "on.sample"}, {"enabled", false}});
  EXPECT_EQ(off["enabled"], false);
  EXPECT_EQ(off["updatedAt"], kStart + 30);
  EXPECT_FALSE(host_->slots.slot_of("on.sample"));  // its frame origin is free again
  clock_->set(kStart + 40);
  const Json on = ok("plugins_set_enabled", {{"pluginId", "on.sample"}, {"enabled", true}});
  EXPECT_EQ(on["enabled"], true);
  EXPECT_EQ(on["updatedAt"], kStart + 40);
  EXPECT_FALSE(host_->slots.slot_of("on.sample"));  // turning on takes none

  // The built-ins turn off and on like any other.
  EXPECT_EQ(ok("plugins_set_enabled", {{"pluginId", "galdrum.tobri.timer"}, {"enabled", false}})["enabled"], false);
  EXPECT_EQ(ok("plugins_set_enabled", {{"pluginId", "galdrum.tobri.timer"}, {"enabled", true}})["source"].dump(),
            R"({"kind":"bundled"})");

  // Blocked through the core, since these commands offer no way to block a plug-in.
  ASSERT_TRUE(core_->plugins.block_plugin("on.sample", std::string("it leaked data")));
  EXPECT_EQ(refused("plugins_set_enabled", {{"pluginId", "on.sample"}, {"enabled", true}}),
            error("invalidState", "It was removed by Tobri Galdrum for safety: it leaked data"));
  // A block stops turning on, not turning off, and turning off doesn't lift it: the reason is
  // still in the record.
  const Json blocked_off = ok("plugins_set_enabled", {{"pluginId", "on.sample"}, {"enabled", false}});
  EXPECT_EQ(blocked_off["blocked"], "it leaked data");
  EXPECT_EQ(blocked_off["enabled"], false);

  // Both directions are tried, so turning off an unknown plug-in isn't quietly accepted as already
  // done.
  for (bool enabled : {true, false}) {
    for (const char* id : {"nope", ""}) {
      EXPECT_EQ(refused("plugins_set_enabled", {{"pluginId", id}, {"enabled", enabled}}),
                error("notFound", std::string("plugin ") + id + " not found"));
    }
  }
  EXPECT_EQ(argument_refusal("plugins_set_enabled", {{"pluginId", "on.sample"}, {"enabled", "yes"}})
                .rfind("invalid args `enabled` for command `plugins_set_enabled`: ", 0),
            0u);
}

TEST_F(PluginCommands, GrantsAreStoredForWhatTheManifestDeclares) {
  developer_mode(true);
  // Declares two permissions and, under "uses", the scope "read" of a service that no installed
  // plug-in provides.
  install("grant.sample", {{"permissions", {"clipboard:read", "notifications"}}, {"uses", {{"x.y/z@1", {"read"}}}}});
  const Json denied = ok("plugins_set_grant", {{"pluginId", "grant.sample"}, {"permission", "notifications"}, {"state", "denied"}});
  // The denial changes its own entry only; clipboard:read stays at "ask", as the install left it.
  EXPECT_EQ(denied["grants"].dump(),
            R"([{"permission":"clipboard:read","state":"ask"},{"permission":"notifications","state":"denied"}])");
  // The other form the reader takes: an object with the permission as its key and null as its
  // value.
  EXPECT_EQ(ok("plugins_set_grant", {{"pluginId", "grant.sample"}, {"permission", Json{{"clipboard:read", nullptr}}}, {"state", "granted"}})["grants"][0]["state"],
            "granted");
  // "network" is a valid name, so it passes the bridge and is refused by the command, because this
  // manifest doesn't declare it.
  EXPECT_EQ(refused("plugins_set_grant", {{"pluginId", "grant.sample"}, {"permission", "network"}, {"state", "granted"}}),
            error("invalidInput", "Sample doesn't declare \"network\""));
  // "Network" is no permission at all, so the bridge refuses it and lists the valid names. A
  // permission added to the enumeration changes this text.
  EXPECT_EQ(argument_refusal("plugins_set_grant", {{"pluginId", "grant.sample"}, {"permission", "Network"}, {"state", "granted"}}),
            "invalid args `permission` for command `plugins_set_grant`: unknown variant `Network`, expected one of "
            "`network`, `notifications`, `clipboard:write`, `clipboard:read`, `location`, `location:precise`, `files`, "
            "`media:read`, `media:control`, `timer:read`, `timer:control`, `tasks:read`, `tasks:write`, `notes:read`, "
            "`notes:write`, `background`, `audio:play`, `alarms`, `peek`");
  EXPECT_EQ(argument_refusal("plugins_set_grant", {{"pluginId", "grant.sample"}, {"permission", "network"}, {"state", "Granted"}}),
            "invalid args `state` for command `plugins_set_grant`: unknown variant `Granted`, expected one of `granted`, "
            "`denied`, `ask`");

  const Json scoped = ok("plugins_set_scope_grant",
                         {{"pluginId", "grant.sample"}, {"service", "x.y/z@1"}, {"scope", "read"}, {"state", "granted"}});
  EXPECT_EQ(scoped["scopeGrants"].dump(),
            R"([{"service":"x.y/z@1","scope":"read","state":"granted","text":null,"sensitive":false}])");
  // The scope grant sits in the table of the permissions, under a key made of "service:", the
  // service id and the scope.
  EXPECT_EQ(sql("SELECT permission, state FROM plugin_grants WHERE plugin_id = 'grant.sample' AND permission LIKE 'service:%'"),
            "service:x.y/z@1:read|granted\n");
  // The service is used, but with "read" only; even the state "ask" isn't stored for "write".
  EXPECT_EQ(refused("plugins_set_scope_grant", {{"pluginId", "grant.sample"}, {"service", "x.y/z@1"}, {"scope", "write"}, {"state", "ask"}}),
            error("invalidInput", "Sample doesn't use \"write\" of x.y/z@1"));
  // An unknown plug-in is reported before the permission is compared with a manifest.
  EXPECT_EQ(refused("plugins_set_grant", {{"pluginId", "nope"}, {"permission", "network"}, {"state", "ask"}}),
            error("notFound", "plugin nope not found"));
}

TEST_F(PluginCommands, SettingsAreCheckedStoredAndAnnounced) {
  developer_mode(true);
  install("set.sample",
          {{"settings",
            {{{"key", "count"}, {"label", "Count"}, {"type", "number"}, {"min", 0}, {"max", 10}, {"step", 5}, {"default", 0}},
             {{"key", "tag"}, {"label", "Tag"}, {"type", "text"}, {"default", ""}, {"maxLength", 3}},
             {{"key", "on"}, {"label", "On"}, {"type", "toggle"}, {"default", false}}}}});
  // Guarded by the mutex because the event is sent from a job on the blocking pool, so the
  // listener may run on another thread than the test.
  std::vector<std::string> announced;
  std::mutex mutex;
  app_->handle().listen("plugins://settings-changed", [&](const Json& payload) {
    std::lock_guard lock(mutex);
    announced.push_back(payload.dump());
  });

  // Nothing is stored yet, so these are the defaults. The keys come out sorted, not in the
  // manifest's order.
  EXPECT_EQ(ok("plugins_settings_get", {{"pluginId", "set.sample"}}).dump(), R"({"count":0,"on":false,"tag":""})");
  // 7.0 comes back as 7. It isn't a multiple of the step 5 and is accepted, so the step doesn't
  // limit the value as min and max do.
  EXPECT_EQ(ok("plugins_settings_set", {{"pluginId", "set.sample"}, {"key", "count"}, {"value", 7.0}}).dump(),
            R"({"count":7,"on":false,"tag":""})");
  // Three characters but six bytes in UTF-8: maxLength 3 counts characters.
  EXPECT_EQ(ok("plugins_settings_set", {{"pluginId", "set.sample"}, {"key", "tag"}, {"value", "\u00e9\u00e9\u00e9"}}).dump(),
            R"({"count":7,"on":false,"tag":"ééé"})");
  EXPECT_EQ(ok("plugins_settings_get", {{"pluginId", "set.sample"}}).dump(), R"({"count":7,"on":false,"tag":"ééé"})");
  // All the values of a plug-in are stored as one JSON text in one row, with the defaults written
  // along.
  EXPECT_EQ(sql("SELECT value FROM settings WHERE key = 'plugin_settings/set.sample'"), R"({"count":7,"on":false,"tag":"ééé"})" "\n");

  struct Bad {
    const char* key;
    Json value;
    Json answer;
  };
  // The first five break the setting's own rule: 10.5 is over the maximum 10, "abcd" has four
  // characters, and texts or null don't pass for a number or a toggle. The last names a setting
  // that the manifest doesn't have.
  const Bad bad[] = {
      {"count", 10.5, error("invalidInput", "that isn't a valid value for \"Count\"")},
      {"count", "7", error("invalidInput", "that isn't a valid value for \"Count\"")},
      {"tag", "abcd", error("invalidInput", "that isn't a valid value for \"Tag\"")},
      {"on", "true", error("invalidInput", "that isn't a valid value for \"On\"")},
      {"on", nullptr, error("invalidInput", "that isn't a valid value for \"On\"")},
      {"nope", true, error("notFound", "setting nope not found")},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(refused("plugins_settings_set", {{"pluginId", "set.sample"}, {"key", b.key}, {"value", b.value}}), b.answer) << b.key;
  }
  EXPECT_EQ(refused("plugins_settings_get", {{"pluginId", "nope"}}), error("notFound", "plugin nope not found"));
  std::lock_guard lock(mutex);
  // Two events for the two accepted values; the six refused ones announced nothing.
  EXPECT_EQ(announced, (std::vector<std::string>{R"("set.sample")", R"("set.sample")"}));
}

TEST_F(PluginCommands, PickedFilesStorageAndPills) {
  developer_mode(true);
  install("files.sample");
  install("other.sample");
  auto& store = core_->plugins.store();
  // The fields are the handle, the plug-in, the path, the name, the size and the time of the pick.
  ASSERT_TRUE(store.file_add({"01A", "files.sample", "/home/a.txt", "a.txt", 3, kStart}));
  ASSERT_TRUE(store.file_add({"01B", "files.sample", "/home/b.txt", "b.txt", 4, kStart}));
  ASSERT_TRUE(store.file_add({"01C", "other.sample", "/home/c.txt", "c.txt", 5, kStart + 1}));
  // Both were picked at the same moment, and the later handle, 01B, comes first. The file of
  // other.sample isn't in the list.
  EXPECT_EQ(ok("plugins_files", {{"pluginId", "files.sample"}}).dump(),
            R"([{"handle":"01B","pluginId":"files.sample","path":"/home/b.txt","name":"b.txt","size":4,"pickedAt":1700000000000},)"
            R"({"handle":"01A","pluginId":"files.sample","path":"/home/a.txt","name":"a.txt","size":3,"pickedAt":1700000000000}])");
  // 01C exists but belongs to other.sample, so for files.sample it isn't found.
  EXPECT_EQ(refused("plugins_forget_file", {{"pluginId", "files.sample"}, {"handle", "01C"}}), error("notFound", "file 01C not found"));
  EXPECT_EQ(ok("plugins_forget_file", {{"pluginId", "files.sample"}, {"handle", "01A"}}), Json(nullptr));
  EXPECT_EQ(refused("plugins_forget_file", {{"pluginId", "files.sample"}, {"handle", "01A"}}), error("notFound", "file 01A not found"));
  EXPECT_EQ(ok("plugins_files", {{"pluginId", "files.sample"}}).size(), 1u);
  EXPECT_EQ(ok("plugins_files", {{"pluginId", "never"}}), Json::array());

  ASSERT_TRUE(store.storage_set("S1", "files.sample", "", "ab", "\u00e9", kStart));
  ASSERT_TRUE(store.storage_set("S2", "files.sample", "", "gone", "xxxx", kStart));
  // Deleted so that its 4 + 4 bytes would show below if a deleted entry still counted.
  ASSERT_TRUE(store.storage_delete("files.sample", "", "gone", kStart));
  // The key "ab" is 2 bytes and "é" is 2 bytes in UTF-8.
  EXPECT_EQ(ok("plugins_storage_used", {{"pluginId", "files.sample"}}), 4);
  EXPECT_EQ(ok("plugins_storage_used", {{"pluginId", "never"}}), 0);

  clock_->set(kStart + 1000);
  // Ends exactly at the clock's time, so it has already expired; the next claim ends one
  // millisecond later and still shows.
  ASSERT_TRUE(store.pill_set({"files.sample", "3 left", std::nullopt, std::nullopt, kStart + 1000, kStart + 1}));
  ASSERT_TRUE(store.pill_set({"other.sample", "soon", "bell", 0.5, kStart + 1001, kStart + 2}));
  ASSERT_TRUE(store.pill_set({"galdrum.tobri.timer", "12:00", std::nullopt, std::nullopt, std::nullopt, kStart}));
  // The claim updated last comes first: other.sample at +2, then the timer at +0.
  EXPECT_EQ(ok("plugins_pills").dump(),
            R"([{"pluginId":"other.sample","text":"soon","icon":"bell","progress":0.5,"expiresAt":1700000001001,"updatedAt":1700000000002},)"
            R"({"pluginId":"galdrum.tobri.timer","text":"12:00","icon":null,"progress":null,"expiresAt":null,"updatedAt":1700000000000}])");
  ok("plugins_set_enabled", {{"pluginId", "other.sample"}, {"enabled", false}});
  // A plug-in that is turned off shows no pill, so only the timer's claim is left.
  EXPECT_EQ(ok("plugins_pills").size(), 1u);
}

TEST_F(PluginCommands, RemovalTakesThePluginsDataAndItsRingingAlarms) {
  // The removal closes the alarm window, which needs the app's loop, so the steps run on a second
  // thread while the loop runs on this one.
  run([this] { removal(); });
}

// First gives the plug-in something in each place that a removal has to clear, and checks the
// parts that could be missing unnoticed. Then it removes the plug-in and looks at each place
// again.
void PluginCommands::removal() {
  developer_mode(true);
  const Json dev = install("gone.sample", {{"permissions", {"alarms"}}});
  const std::string dir = dev["source"]["path"];
  ok("plugins_set_grant", {{"pluginId", "gone.sample"}, {"permission", "alarms"}, {"state", "granted"}});
  auto& store = core_->plugins.store();
  // One row for each table counted at the end; without them a count of 0 would prove nothing.
  ASSERT_TRUE(store.file_add({"01F", "gone.sample", "/home/f", "f", 1, kStart}));
  ASSERT_TRUE(store.pill_set({"gone.sample", "hi", std::nullopt, std::nullopt, std::nullopt, kStart}));
  ASSERT_TRUE(store.storage_set("S1", "gone.sample", "", "k", "v", kStart));
  core::alarms::AlarmInput alarm;
  alarm.key = "tea";
  alarm.at = kStart + 60'000;
  alarm.title = "Tea";
  alarm.full_screen = true;
  ASSERT_TRUE(core_->alarms.set_plugin_alarm("gone.sample", alarm));
  // Moves the clock to the alarm's own time, so that the tick makes it ring.
  clock_->set(kStart + 60'000);
  ASSERT_TRUE(core_->alarms.tick_alarms());
  ASSERT_EQ(core_->alarms.list_ringing_alarms()->alarms.size(), 1u);
  // The overlay covers the panel's monitor: window main is there first.
  fw::WindowOptions panel;
  panel.label = "main";
  panel.url = "index.html";
  ASSERT_TRUE(app_->handle().create_window(panel));
  // Opens the overlay for the ringing alarm. The test doesn't call this again, so the overlay's
  // closing later is the removal's doing.
  sync_ringing_alarms(app_->handle(), core_);
  ASSERT_TRUE(app_->handle().window("alarm-overlay"));
  ASSERT_TRUE(host_->slots.assign("gone.sample", dir));
  host_->put_pending_update({"gone.sample", "2.0.0", {}, {"api.example.com"}, "descriptor"});
  // The last field given above, "descriptor", isn't in the answer.
  EXPECT_EQ(ok("plugins_pending_updates").dump(), R"([{"id":"gone.sample","version":"2.0.0","permissions":[],"domains":["api.example.com"]}])");

  // A marketplace plug-in's folder goes with it.
  auto pdir = plugins_dir(app_->handle());
  ASSERT_TRUE(pdir);
  // The plug-in's id, then its version. The removal must take the folder of the id, not just that
  // of the version.
  const fs::path version_dir = *pdir / "shop.sample" / "1.0.0";
  fs::create_directories(version_dir);
  std::ofstream(version_dir / "manifest.json") << manifest("shop.sample").dump();
  // Installed through the core with a marketplace source, which needs no catalogue and no network.
  ASSERT_TRUE(core_->plugins.install_plugin(core::plugins::PluginSource::marketplace(version_dir.string()),
                                            manifest("shop.sample").dump(), "0.2.2"));

  // Atomic because the listener may run on another thread than the one that reads the count.
  std::atomic<int> alarm_events{0};
  app_->handle().listen("alarms://changed", [&](const Json&) { ++alarm_events; });
  EXPECT_EQ(ok("plugins_uninstall", {{"pluginId", "gone.sample"}}), Json(nullptr));
  EXPECT_EQ(ok("plugins_uninstall", {{"pluginId", "shop.sample"}}), Json(nullptr));

  EXPECT_EQ(listed_ids().size(), 4u);
  // The row stays and is marked as deleted; the list above leaves it out.
  EXPECT_EQ(sql("SELECT deleted FROM plugins WHERE id = 'gone.sample'"), "1\n");
  for (const char* table : {"plugin_pill", "plugin_grants", "plugin_files", "plugin_alarms"}) {
    EXPECT_EQ(sql(std::string("SELECT count(*) FROM ") + table + " WHERE plugin_id = 'gone.sample'"), "0\n") << table;
  }
  // Stored entries may stay as rows too, so this counts only those not marked as deleted.
  EXPECT_EQ(sql("SELECT count(*) FROM plugin_storage WHERE plugin_id = 'gone.sample' AND deleted = 0"), "0\n");
  EXPECT_TRUE(core_->alarms.list_ringing_alarms()->alarms.empty());
  // At least one: how often the event is sent during a removal isn't fixed.
  EXPECT_GE(alarm_events.load(), 1);
  EXPECT_FALSE(app_->handle().window("alarm-overlay"));
  EXPECT_FALSE(host_->slots.slot_of("gone.sample"));
  EXPECT_EQ(ok("plugins_pending_updates"), Json::array());
  EXPECT_TRUE(fs::exists(fs::path(dir) / "manifest.json"));  // a developer's folder stays
  EXPECT_FALSE(fs::exists(*pdir / "shop.sample"));

  // A second removal is an error, although the marked row is still in the table.
  EXPECT_EQ(refused("plugins_uninstall", {{"pluginId", "gone.sample"}}), error("notFound", "plugin gone.sample not found"));
  for (const char* id : {"galdrum.tobri.tasks", "galdrum.tobri.timer", "galdrum.tobri.notes", "galdrum.tobri.media"}) {
    EXPECT_EQ(refused("plugins_uninstall", {{"pluginId", id}}),
              error("invalidState", "Built-in plugins can be turned off, not removed"));
  }
  EXPECT_EQ(listed_ids().size(), 4u);
}

TEST(FrameSlotTable, SlotsAreHandedOutLowestFirstAndKept) {
  FrameSlotTable table;
  EXPECT_EQ(table.assign("a", "/a"), 0u);
  EXPECT_EQ(table.assign("b", "/b"), 1u);
  EXPECT_EQ(table.assign("c", "/c"), 2u);
  // The plug-in keeps its slot and the slot now points at the new folder.
  EXPECT_EQ(table.assign("a", "/a2"), 0u);
  EXPECT_EQ(table.entry(0)->folder.path, "/a2");
  table.release("b");
  // Releasing a plug-in that holds no slot does nothing.
  table.release("never");
  EXPECT_FALSE(table.entry(1));
  // Slot 1 is free again and lower than 3, so it is used first.
  EXPECT_EQ(table.assign("d", "/d"), 1u);
  // Slots 0 to 2 are held by a, d and c, so p3 to p15 fill the rest of the 16.
  for (unsigned i = 3; i < FrameSlotTable::kSlots; ++i) EXPECT_EQ(table.assign("p" + std::to_string(i), "/p"), i);
  EXPECT_FALSE(table.assign("late", "/late"));
  EXPECT_FALSE(table.slot_of("late"));
  // A full table still answers a plug-in that already holds a slot; only new ones are turned away.
  EXPECT_EQ(table.assign("c", "/c"), 2u);
  EXPECT_EQ(table.plugin_in_slot(15), "p15");
  EXPECT_EQ(frame_origin(15), "http://qx-15.localhost");
  table.update_folder("d", "/d2");
  table.update_folder("late", "/late");  // holds no slot: nothing to point
  EXPECT_EQ(table.entry(1)->folder.path, "/d2");
  // Still 16: neither the refused "late" nor the update of its folder added a holder.
  EXPECT_EQ(table.holders().size(), 16u);
}

}  // namespace
}  // namespace tobri::desktop
