// SqlitePluginStore, the PluginStore answered by the shared SqliteStore over
// the tables plugins, plugin_grants, plugin_storage, plugin_pill and
// plugin_files (and, for a removal, the plug-in's rows elsewhere).
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "core/plugins/plugin_store.h"
#include "core/store/sqlite_store.h"

namespace tobri::core::plugins {

// The list reads (list_plugins, storage_keys, pill_list, list_grants,
// list_scope_grants, file_list) borrow their statements from the
// connection's cache; every other statement is prepared for its call.
class SqlitePluginStore final : public PluginStore {
 public:
  explicit SqlitePluginStore(std::shared_ptr<store::SqliteStore> store) : store_(std::move(store)) {}

  void on_change(std::function<void()> listener) override;

  Result<PluginList> list_plugins() override;
  Result<std::optional<InstalledPlugin>> get_plugin(std::string_view id) override;
  Result<std::optional<PluginRowState>> get_plugin_state(std::string_view id) override;
  Status upsert_plugin(const InstalledPlugin& plugin) override;
  Result<bool> set_enabled(std::string_view id, bool enabled, std::int64_t now) override;
  Result<bool> set_blocked(std::string_view id, const std::optional<std::string>& reason,
                           std::int64_t now) override;
  Result<bool> remove(std::string_view id, std::int64_t now) override;

  Result<std::optional<std::string>> storage_get(std::string_view plugin_id,
                                                 std::string_view widget_id,
                                                 std::string_view key) override;
  Status storage_set(std::string_view new_id, std::string_view plugin_id,
                     std::string_view widget_id, std::string_view key, std::string_view value,
                     std::int64_t now) override;
  Result<bool> storage_delete(std::string_view plugin_id, std::string_view widget_id,
                              std::string_view key, std::int64_t now) override;
  Result<std::vector<std::string>> storage_keys(std::string_view plugin_id,
                                                std::string_view widget_id) override;
  Result<std::int64_t> storage_usage(
      std::string_view plugin_id,
      const std::optional<std::pair<std::string, std::string>>& leave_out) override;

  Result<std::optional<PillClaim>> pill_get(std::string_view plugin_id) override;
  Status pill_set(const PillClaim& claim) override;
  Status pill_clear(std::string_view plugin_id) override;
  Result<std::vector<PillClaim>> pill_list() override;

  Result<std::vector<std::pair<Permission, GrantState>>> list_grants(
      std::string_view plugin_id) override;
  Status set_permission_grant(std::string_view plugin_id, Permission permission,
                              GrantState state, std::int64_t now) override;
  Result<std::vector<std::pair<std::string, GrantState>>> list_scope_grants(
      std::string_view plugin_id) override;
  Status set_grant(std::string_view plugin_id, std::string_view key, GrantState state,
                   std::int64_t now) override;

  Status file_add(const PickedFile& file) override;
  Result<std::optional<PickedFile>> file_get(std::string_view plugin_id,
                                             std::string_view handle) override;
  Result<std::vector<PickedFile>> file_list(std::string_view plugin_id) override;
  Result<bool> file_forget(std::string_view plugin_id, std::string_view handle) override;

 private:
  // Calls the on_change listener when `written` went through (and, for a
  // Result<bool>, a row matched); hands `written` back.
  Status changed(Status written);
  Result<bool> changed(Result<bool> written);
  void notify();

  std::shared_ptr<store::SqliteStore> store_;
  std::mutex listener_lock_;  // guards listener_ alone; never held while it is called
  std::shared_ptr<const std::function<void()>> listener_;
};

}  // namespace tobri::core::plugins
