// The checks and look-ups the rest of the program runs before a plug-in may
// act: whether it is usable, whether it holds a permission, the list in
// display order, blocking, the folder install, a picked file and a service
// that a plug-in provides. Each holds no state and answers a record or a
// CoreError with one fixed sentence.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/plugins/install.h"
#include "core/plugins/plugin_store.h"
#include "core/plugins/services.h"

namespace tobri::core::plugins {

// A provided service found by resolve_service: the provider with its grants
// and a copy of its declaration.
struct ResolvedService {
  InstalledPlugin plugin;
  ProvidedService service;
};

// load_plugin, then: blocked -> InvalidState "{name} was removed by Tobri
// Galdrum for safety: {reason}"; off -> InvalidState "{name} is turned off".
Result<InstalledPlugin> require_usable_plugin(PluginStore& store, std::string_view id);

// require_usable_plugin, then the grant of the permission: undeclared ->
// PermissionDenied `{name} didn't declare the "{permission}" permission`;
// denied -> PermissionDenied `{name} isn't allowed "{permission}" (Customize
// → Plugins)`; ask -> PermissionRequired with the permission's name.
Result<InstalledPlugin> require_permission(PluginStore& store, std::string_view id,
                                           Permission permission);

// Every live plug-in with its grants: the four built-ins first (tasks,
// timer, notes, media), then the others by installed time and id. Rows that
// do not read are handed back apart.
Result<PluginList> list_plugins(PluginStore& store);

// Stores the reason (blocking also turns the plug-in off) or lifts the block
// (none), and answers the plug-in after the change; NotFound when no live
// plug-in has the id.
Result<InstalledPlugin> block_plugin(PluginStore& store, const Clock& clock, std::string_view id,
                                     const std::optional<std::string>& reason);

// install_plugin with a folder source.
Result<InstalledPlugin> install_folder_plugin(const InstallContext& ctx, std::string_view folder,
                                              std::string_view manifest_text,
                                              std::string_view app_version);

// NotFound "file {handle} not found" unless the plug-in has the file.
Result<PickedFile> get_plugin_file(PluginStore& store, std::string_view plugin_id,
                                   std::string_view handle);

// A service another plug-in provides ("provider/name@major"). Bad ids are
// InvalidInput `unknown service "{id}"`; a provider not installed
// InvalidState "{id} isn't installed"; a key it does not provide
// InvalidState "{name} doesn't provide {key}"; then require_usable_plugin of
// the provider. The built-in services are their callers' to recognise.
Result<ResolvedService> resolve_service(PluginStore& store, std::string_view service_id);

}  // namespace tobri::core::plugins
