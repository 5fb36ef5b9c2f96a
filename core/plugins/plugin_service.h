// PluginService, the plug-in model's service in Core: a thin object over the
// plug-in store, the widget store and the clock that runs the install, check,
// look-up, storage and pill operations with them. It holds no state of its
// own; callable from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/board/widget_store.h"
#include "core/plugins/install.h"
#include "core/plugins/plugin_checks.h"
#include "core/plugins/plugin_store.h"
#include "core/plugins/storage_service.h"

namespace tobri::core::plugins {

class PluginService {
 public:
  PluginService(std::shared_ptr<PluginStore> store, std::shared_ptr<board::WidgetStore> widgets,
                std::shared_ptr<const Clock> clock)
      : store_(std::move(store)), widgets_(std::move(widgets)), clock_(std::move(clock)) {}

  // The store, for the operations callers use directly (enabling, removal,
  // grants, pill claims, picked files).
  PluginStore& store() const { return *store_; }
  // The clock the plug-in operations read their times from.
  const Clock& clock() const { return *clock_; }

  Result<InstalledPlugin> install_plugin(const PluginSource& source, std::string_view manifest_text,
                                         std::string_view running_version) const;
  Result<InstalledPlugin> install_folder_plugin(std::string_view folder,
                                                std::string_view manifest_text,
                                                std::string_view app_version) const;
  Result<InstalledPlugin> load_plugin(std::string_view id) const;
  Result<InstalledPlugin> attach_grants(InstalledPlugin plugin) const;
  Result<PluginList> list_plugins() const;
  Result<InstalledPlugin> require_usable_plugin(std::string_view id) const;
  Result<InstalledPlugin> require_permission(std::string_view id, Permission permission) const;
  Result<InstalledPlugin> block_plugin(std::string_view id,
                                       const std::optional<std::string>& reason) const;
  Result<PickedFile> get_plugin_file(std::string_view plugin_id, std::string_view handle) const;
  Result<ResolvedService> resolve_service(std::string_view service_id) const;

  Result<std::optional<nlohmann::ordered_json>> storage_get(
      std::string_view plugin_id, const std::optional<std::string>& widget_id,
      std::string_view key) const;
  Status storage_set(std::string_view plugin_id, const std::optional<std::string>& widget_id,
                     std::string_view key, const nlohmann::ordered_json& value) const;
  Result<bool> storage_delete(std::string_view plugin_id,
                              const std::optional<std::string>& widget_id,
                              std::string_view key) const;
  Result<std::vector<std::string>> storage_keys(std::string_view plugin_id,
                                                const std::optional<std::string>& widget_id) const;
  Result<PillClaim> set_pill(std::string_view plugin_id, const PillInput& input) const;
  Status clear_pill(std::string_view plugin_id) const;

  // Brings the built-in plug-ins' records up to date (first-run seeding);
  // answers the rows that did not read and were written again.
  Result<std::vector<RewrittenBuiltin>> sync_builtin_plugins() const;

 private:
  InstallContext install_context() const { return {*store_, *clock_}; }
  StorageContext storage_context() const { return {*store_, *widgets_, *clock_}; }

  std::shared_ptr<PluginStore> store_;
  std::shared_ptr<board::WidgetStore> widgets_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace tobri::core::plugins
