// Writing the pages' content security policy.
#include "desktop/pages/policy.h"

#include <fmt/format.h>

#include "desktop/plugins/plugins.h"
#include "framework/gtk/origins.h"

namespace tobri::desktop::pages {
namespace {

void append_sources(std::string& out, const std::vector<std::string>& sources) {
  for (const auto& source : sources) {
    out += ' ';
    out += source;
  }
}

}  // namespace

std::optional<BridgeOrigins> bridge_origins(std::string_view backend, uint16_t port) {
  if (backend == "headless") {
    // Pages reach the bridge on their own origin; each frame slot's scheme
    // is a host of its own on the same port.
    BridgeOrigins origins;
    origins.connect.push_back(fmt::format("http://app.localhost:{}", port));
    for (int slot = 0; slot < kFrameSlots; ++slot) {
      origins.frames.push_back(fmt::format("http://{}.localhost:{}", frame_scheme_name(slot), port));
    }
    return origins;
  }
  if (backend == "gtk") {
    // Pages live on the app's own scheme and talk to the app through the web
    // view's message handler; each frame slot is a scheme, so an origin, of its own.
    BridgeOrigins origins;
    origins.connect.push_back(fw::gtk::app_origin());
    for (int slot = 0; slot < kFrameSlots; ++slot) {
      origins.frames.push_back(fw::gtk::scheme_origin(frame_scheme_name(slot)));
    }
    return origins;
  }
  return std::nullopt;
}

std::string policy_text(const SecurityPolicy& policy, const BridgeOrigins& origins) {
  std::string out = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
  append_sources(out, policy.image_hosts);
  out += "; media-src 'self'";
  append_sources(out, policy.media_hosts);
  out += "; connect-src";
  append_sources(out, origins.connect);
  out += "; frame-src";
  append_sources(out, origins.frames);
  return out;
}

std::string page_policy(std::string_view policy, std::span<const std::string_view> script_hashes) {
  std::string out(policy);
  out += "; script-src 'self'";
  for (const auto hash : script_hashes) {
    out += ' ';
    out += hash;
  }
  return out;
}

}  // namespace tobri::desktop::pages
