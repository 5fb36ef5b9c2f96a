// Marketplace versions on disk and in the store: installing one signed
// version, the signed blocklist check, the update check with its pending
// updates, and the thread "tobri-plugin-updates" that runs both checks.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/base/expected.h"
#include "core/market/descriptor.h"
#include "core/plugins/plugin_store.h"
#include "core/plugins/record.h"
#include "desktop/ipc/error.h"
#include "framework/app.h"

namespace tobri::desktop {

class PluginHost;

inline constexpr std::string_view kInstallLog = "tobri_desktop_lib::plugins::install";
inline constexpr const char* kPluginsChangedEvent = "plugins://changed";
inline constexpr const char* kBlocklistIssuedAtKey = "plugins.blocklist_issued_at";

// The largest package body that is read (one byte over the largest package).
inline constexpr std::size_t kMaxDownloadBytes = 5'242'881;

// The update thread's first wait and the wait between its turns.
inline constexpr std::chrono::seconds kFirstUpdateWait{60};
inline constexpr std::chrono::seconds kUpdateTurnWait{21'600};

// Installs the version `descriptor` (already verified) names: refused when
// the blocklist withdraws it, downloaded, checked against the descriptor,
// unpacked beside the old folder and moved into place by rename, recorded
// with source "marketplace", the frame files pointed at it and its pending
// update dropped. Blocking. Sends no event.
Expected<core::plugins::InstalledPlugin, CommandError> install_market_version(
    PluginHost& host, const core::market::Descriptor& descriptor);

// The install command's part after the argument reading: the details
// fetched again, their descriptor verified and compared with what the user
// confirmed, then installed.
Expected<core::plugins::InstalledPlugin, CommandError> install_from_market(
    PluginHost& host, const std::string& plugin_id,
    const std::vector<core::plugins::Permission>& permissions, const std::vector<std::string>& domains);

// The pending update of `plugin_id` verified again and installed.
Expected<core::plugins::InstalledPlugin, CommandError> apply_pending_update(PluginHost& host,
                                                                           const std::string& plugin_id);

// Fetches, verifies and applies the signed blocklist. Blocking. Plug-in
// rows that do not read are left out, and added to `unreadable` when given.
Expected<Ok, CommandError> check_blocklist(PluginHost& host,
                                           std::vector<core::plugins::UnreadablePlugin>* unreadable = nullptr);

// Asks for updates of the marketplace plug-ins: unchanged permissions and
// domains install at once, any other offer waits as a pending update. Rows
// that do not read are left out as above.
Expected<Ok, CommandError> check_plugin_updates(PluginHost& host,
                                                std::vector<core::plugins::UnreadablePlugin>* unreadable = nullptr);

// "plugins://changed" with null to every page.
fw::Status emit_plugins_changed(const fw::AppHandle& app);

// The set-up's step: starts the thread (the kernel keeps 15 bytes of its
// name: "tobri-plugin-up"). Its waits run on the app's time source, so a
// test clock drives them; a failure to start is logged.
void start_plugin_update_thread(const std::shared_ptr<PluginHost>& host);

}  // namespace tobri::desktop
