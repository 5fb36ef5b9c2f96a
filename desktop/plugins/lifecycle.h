// Installed plug-ins outside the marketplace: a developer's folder read,
// installed and reloaded, a plug-in turned on or off, and a plug-in removed
// with what goes with it. Each step is blocking, takes the plug-in's install
// lock around its store work (so an install, a block and a removal of one id
// come wholly before or after each other) and sends no event. The
// marketplace's own installs are in install.h.
#pragma once

#include <string>
#include <vector>

#include "core/base/expected.h"
#include "core/plugins/manifest.h"
#include "core/plugins/record.h"
#include "desktop/ipc/error.h"
#include "framework/types.h"

namespace tobri::core {
class Core;
}

namespace tobri::desktop {

class PluginHost;

using PluginResult = Expected<core::plugins::InstalledPlugin, CommandError>;

// The setting that lets plug-ins load from a folder: "true" or "false".
inline constexpr const char* kDeveloperModeKey = "plugins.developer_mode";

// Ok while developer mode is on; InvalidState otherwise.
Expected<Ok, CommandError> require_developer_mode(core::Core& core);

// The text of manifest.json in `folder`: at most 65,536 bytes of UTF-8, and a
// regular file (the folder is the user's choice: a FIFO or a device there is
// refused instead of waited on).
Expected<std::string, CommandError> read_folder_manifest(const std::string& folder);

// What the folder preview answers: {"path", "manifest", "installed"}, the
// manifest read and checked against this app's version.
Expected<fw::Json, CommandError> preview_folder(PluginHost& host, const std::string& folder);

// Installs the plug-in in `folder` with source "folder", once developer mode
// is on and the manifest still declares exactly the permissions and domains
// the user confirmed; its frame slot follows the folder.
PluginResult install_folder(PluginHost& host, const std::string& folder,
                            const std::vector<core::plugins::Permission>& permissions,
                            const std::vector<std::string>& domains);

// Reads a folder plug-in's manifest.json again and stores it, keeping the
// rest of its row; a changed id is refused.
PluginResult reload_plugin(PluginHost& host, const std::string& id);

// Turns a plug-in on (refused while it is blocked) or off (its frame slot
// is let go).
PluginResult set_plugin_enabled(PluginHost& host, const std::string& id, bool enabled);

// Removes a plug-in that is not built in: its row, its frame slot, a
// marketplace version's folder, its pending update, and its ringing alarms.
Expected<Ok, CommandError> uninstall_plugin(PluginHost& host, const std::string& id);

}  // namespace tobri::desktop
