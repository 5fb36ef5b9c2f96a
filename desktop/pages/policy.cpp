// Writing the pages' content security policy.
#include "desktop/pages/policy.h"

namespace tobri::desktop::pages {
namespace {

// Builds the policy by appending to one string: a fixed start, then each further directive's name
// and its sources, each with a space in front, so an empty list adds nothing.
void append_sources(std::string& out, const std::vector<std::string>& sources) {
  for (const auto& source : sources) {
    out += ' ';
    out += source;
  }
}

}  // namespace

std::string policy_text(const SecurityPolicy& policy, const BridgeOrigins& origins) {
  std::string out = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
  append_sources(out, policy.image_hosts);
  out += "; media-src 'self'";
  append_sources(out, policy.media_hosts);
  // There is no fixed source here, so an empty list leaves the bare directive, which permits no
  // connections.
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
