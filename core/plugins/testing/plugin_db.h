// Test helpers for the installed plug-ins: a real migrated database (the
// board fixture's) with the plug-in store over it, and manifest texts built
// from a few members.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/board/testing/board_db.h"
#include "core/plugins/install.h"
#include "core/plugins/sqlite_plugin_store.h"

namespace tobri::core::plugins::testing {

// A manifest that validates: id, name, version 1.0.0, apiVersion 1 and a
// 2×2 widget, with `extra` members laid over it (for example
// {{"permissions", {"files"}}, {"justifications", {{"files", "why"}}}}).
inline std::string manifest_text(std::string_view id, const nlohmann::json& extra = nlohmann::json::object(),
                                 std::string_view name = "Sample") {
  nlohmann::json m = {
      {"id", id},
      {"name", name},
      {"version", "1.0.0"},
      {"apiVersion", 1},
      {"widget", {{"minSize", {{"w", 2}, {"h", 2}}}, {"defaultSize", {{"w", 3}, {"h", 2}}}}},
  };
  m.update(extra);
  return m.dump();
}

// The network permission with the host it needs.
inline nlohmann::json with_network() {
  return {{"permissions", {"network"}}, {"network", {{"domains", {"api.example.com"}}}}};
}

class PluginDb : public board::testing::BoardDb {
 public:
  PluginDb() : plugins(std::make_shared<SqlitePluginStore>(store)) {}

  InstallContext ctx() { return {*plugins, clock()}; }

  // Installs from a folder with app version 1.0.0; throws when refused.
  InstalledPlugin install(std::string_view id, const nlohmann::json& extra = nlohmann::json::object()) {
    return db::testing::checked(
        install_plugin(ctx(), PluginSource::folder("/plugins/" + std::string(id)), manifest_text(id, extra), "1.0.0"));
  }

  std::shared_ptr<SqlitePluginStore> plugins;
};

}  // namespace tobri::core::plugins::testing
