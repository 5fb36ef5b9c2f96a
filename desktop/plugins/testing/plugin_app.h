// A built application with the plug-in area registered on a real database,
// developer mode on, and folder plug-ins installed as a developer installs
// them: a manifest laid over a minimal one, every declared permission and
// domain confirmed (and so granted by the install).
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "desktop/plugins/host.h"
#include "desktop/plugins/plugins.h"
#include "desktop/testing/board_app.h"

namespace tobri::desktop::testing {

class PluginApp : public BoardApp {
 protected:
  void SetUp() override {
    // The rate limits' windows run on the test clock: a slow machine does
    // not see a window pass.
    board_time_ = std::make_shared<fw::TestTime>(kStart);
    BoardApp::SetUp();
    fw::AppHandle handle = app_->handle();
    table_.add(register_plugins(handle, core_));
    host_ = handle.try_state<PluginHost>();
    ASSERT_TRUE(host_);
    ok("plugins_set_developer_mode", {{"enabled", true}});
  }

  // Installs "Plugin <id>" from its own folder, with `extra` laid over the
  // manifest; answers the folder.
  std::filesystem::path install(const std::string& id, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json m = {{"id", id},
                        {"name", "Plugin " + id},
                        {"version", "1.0.0"},
                        {"apiVersion", 1},
                        {"widget", {{"minSize", {{"w", 2}, {"h", 2}}}, {"defaultSize", {{"w", 3}, {"h", 2}}}}}};
    m.update(extra);
    if (m.contains("permissions")) {
      for (const auto& p : m["permissions"]) m["justifications"][p.get<std::string>()] = "it needs it";
    }
    const std::filesystem::path dir = env_.dir() / "work" / id;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "manifest.json") << m.dump();
    const nlohmann::json domains = m.contains("network") ? m["network"]["domains"] : nlohmann::json::array();
    ok("plugins_install_folder",
       {{"path", dir.string()},
        {"confirmed", Json{{"permissions", Json::parse(m.value("permissions", nlohmann::json::array()).dump())},
                           {"domains", Json::parse(domains.dump())}}}});
    return dir;
  }

  std::shared_ptr<PluginHost> host_;
};

}  // namespace tobri::desktop::testing
