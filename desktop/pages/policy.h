// The pages' content security policy: six directives (default-src,
// style-src, img-src, media-src, connect-src, frame-src) and, on every page
// served, a script-src with the hashes of the embedded scripts. What
// connect-src and frame-src name depends on the backend that carries the
// pages: the origins of its IPC channel and of the 16 plug-in frame slots.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tobri::desktop::pages {

// The configured parts of the policy: the outside music service's hosts.
struct SecurityPolicy {
  // https host sources for images: the artwork and thumbnail hosts.
  std::vector<std::string> image_hosts;
  // https host sources for media: the stream delivery hosts.
  std::vector<std::string> media_hosts;
};

// What the backend's pages connect to and frame, as the backend reports
// them (fw::Backend::page_origins).
struct BridgeOrigins {
  std::vector<std::string> connect;  // the IPC channel's origins
  std::vector<std::string> frames;   // the plug-in frame origins, slot 0 first
};

// The six directives, joined by "; ".
std::string policy_text(const SecurityPolicy& policy, const BridgeOrigins& origins);

// The policy of a served page: `policy` followed by
// "; script-src 'self'" and the hash sources.
std::string page_policy(std::string_view policy, std::span<const std::string_view> script_hashes);

}  // namespace tobri::desktop::pages
