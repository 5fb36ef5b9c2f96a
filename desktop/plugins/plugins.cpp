// The plug-ins' parts of the build and of the set-up. Steps whose subsystem
// is not built yet keep their place as a call named after what it does.
#include "desktop/plugins/plugins.h"

#include "desktop/plugins/commands.h"
#include "desktop/plugins/frame_scheme.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/install.h"
#include "desktop/plugins/links.h"
#include "desktop/plugins/power.h"
#include "net/api_url.h"

namespace tobri::desktop {
namespace {

// 3, 4. The host HTTP client and the marketplace base URL, then the host
// with its 16 empty frame slots.
std::shared_ptr<PluginHost> publish_plugin_host(fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  net::HttpClient client(PluginHost::host_client_options());
  auto host = std::make_shared<PluginHost>(app, core, std::move(client), net::market_base_url(), TOBRI_APP_VERSION);
  app.manage(host);
  return host;
}

}  // namespace

void register_frame_schemes(fw::Builder& builder) {
  for (int slot = 0; slot < kFrameSlots; ++slot) {
    builder.register_scheme(frame_scheme_name(slot), frame_scheme_handler);
  }
}

CommandRows register_plugins(fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  // 3, 4. The plug-in host: its HTTP client, the marketplace address, the frame slots.
  publish_frame_file_pool(app);
  std::shared_ptr<PluginHost> host = publish_plugin_host(app, core);
  // 5.
  start_plugin_update_thread(host);
  // 6. Deep links: later links through the event, the start's links after 3 s.
  wire_deep_links(app);
  // 7.
  publish_power_watch(app);
  return plugin_command_rows();
}

}  // namespace tobri::desktop
