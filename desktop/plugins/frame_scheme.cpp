// Frame scheme requests: 503 until the plug-in host exists.
#include "desktop/plugins/frame_scheme.h"

#include "desktop/plugins/host.h"

namespace tobri::desktop {

std::string frame_scheme_name(int slot) { return "qx-" + std::to_string(slot); }

void frame_scheme_handler(const fw::AppHandle& app, const std::string& /*scheme*/,
                          fw::SchemeRequest /*request*/, fw::Responder responder) {
  if (!app.try_state<PluginHost>()) {
    responder.respond(fw::SchemeResponse{503, {}, {}});
    return;
  }
  // The plug-in file server answers once the plug-in runtime is built.
  responder.respond(fw::SchemeResponse{404, {}, {}});
}

}  // namespace tobri::desktop
