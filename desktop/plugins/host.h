// PluginHost: the plug-in runtime's managed state. The set-up hook publishes
// it; frame requests are served only once it exists.
#pragma once

namespace tobri::desktop {

struct PluginHost {};

}  // namespace tobri::desktop
