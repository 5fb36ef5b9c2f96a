// The headless backend's page origins: pages reach the bridge on their own
// origin, http://app.localhost:PORT (and its events stream on
// ws://app.localhost:PORT), and each registered scheme is a host of its own on
// the same port.
#include <fmt/format.h>

#include "framework/headless/headless_backend.h"

namespace tobri::fw::headless {

PageOrigins HeadlessBackend::page_origins(const std::vector<std::string>& schemes) const {
  PageOrigins origins;
  origins.app = app_origin();
  origins.channel.push_back(fmt::format("ws://app.localhost:{}", port()));
  for (const std::string& scheme : schemes) {
    origins.schemes.push_back(fmt::format("http://{}.localhost:{}", scheme, port()));
  }
  return origins;
}

}  // namespace tobri::fw::headless
