// The plug-in commands over the headless bridge of the real binary, started
// fresh with its own folders: the four built-ins in rank order, developer
// mode and its gate, a folder previewed through the dialog, installed after
// confirmation, listed, and removed with its rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using nlohmann::json;

std::vector<std::string> ids_of(const json& list) {
  std::vector<std::string> ids;
  for (const auto& p : list) ids.push_back(p["id"]);
  return ids;
}

TEST(PluginsOverTheBridge, AFreshAppListsTheBuiltInsAndLoadsAFolderPluginInDeveloperMode) {
  RunningApp app(kTestClockEnv);
  PageCalls settings(app, "settings");

  const json list = settings.value("plugins_list");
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
  std::ofstream(folder / "manifest.json") << manifest.dump();
  const json confirmed = {{"permissions", {"notifications", "network"}}, {"domains", {"api.example.com"}}};
  const json install = {{"path", folder.string()}, {"confirmed", confirmed}};

  EXPECT_EQ(settings.error("plugins_install_folder", install),
            (json{{"kind", "invalidState"}, {"message", "Turn on developer mode to load plugins from a folder"}}));
  EXPECT_EQ(settings.error("plugins_pick_folder"),
            (json{{"kind", "invalidState"}, {"message", "Turn on developer mode to load plugins from a folder"}}));

  EXPECT_EQ(settings.value("plugins_set_developer_mode", {{"enabled", true}}), nullptr);
  EXPECT_EQ(settings.value("plugins_get_developer_mode"), true);

  // The preview through the folder dialog, as the page shows it for confirmation.
  ASSERT_EQ(app.control("POST", "/control/dialogs/answers", json::array({{{"cancel", true}}, {{"files", {folder.string()}}}})).status, 200);
  EXPECT_EQ(settings.value("plugins_pick_folder"), nullptr);
  const json picked = settings.value("plugins_pick_folder");
  EXPECT_EQ(picked["path"], folder.string());
  EXPECT_EQ(picked["manifest"]["permissions"], confirmed["permissions"]);
  EXPECT_EQ(picked["manifest"]["network"]["domains"], confirmed["domains"]);
  EXPECT_EQ(picked["installed"], false);

  const json installed = settings.value("plugins_install_folder", install);
  EXPECT_EQ(installed["id"], "dev.weather");
  EXPECT_EQ(installed["source"], (json{{"kind", "folder"}, {"path", folder.string()}}));
  EXPECT_EQ(installed["grants"], json::parse(R"([{"permission":"notifications","state":"granted"},{"permission":"network","state":"granted"}])"));
  EXPECT_EQ(ids_of(settings.value("plugins_list")).back(), "dev.weather");

  EXPECT_EQ(settings.value("plugins_settings_get", {{"pluginId", "dev.weather"}}), json::object());
  EXPECT_EQ(settings.value("plugins_storage_used", {{"pluginId", "dev.weather"}}), 0);

  EXPECT_EQ(settings.value("plugins_uninstall", {{"pluginId", "dev.weather"}}), nullptr);
  EXPECT_EQ(ids_of(settings.value("plugins_list")).size(), 4u);
  EXPECT_EQ(settings.error("plugins_uninstall", {{"pluginId", "dev.weather"}}),
            (json{{"kind", "notFound"}, {"message", "plugin dev.weather not found"}}));
  EXPECT_TRUE(fs::exists(folder / "manifest.json"));  // the developer's folder stays

  // The built-in timer turned off is listed off; built-ins are never removed.
  EXPECT_EQ(settings.value("plugins_set_enabled", {{"pluginId", "galdrum.tobri.timer"}, {"enabled", false}})["enabled"], false);
  EXPECT_EQ(settings.value("plugins_list")[1]["enabled"], false);
  EXPECT_EQ(settings.error("plugins_uninstall", {{"pluginId", "galdrum.tobri.timer"}}),
            (json{{"kind", "invalidState"}, {"message", "Built-in plugins can be turned off, not removed"}}));
  EXPECT_EQ(settings.value("plugins_pending_updates"), json::array());
}

}  // namespace
}  // namespace tobri::desktop
