// The frame file server: the 16 plug-in frame origins, qx-0 … qx-15 (their
// names are in plugins.h), each answered from the folder of the plug-in
// that holds its slot, GET only, under a policy that keeps the frame on its
// own origin. Until the plug-in host state is published every request on
// them is answered 503 with an empty body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/plugins/plugins.h"
#include "framework/app.h"
#include "framework/scheme.h"

namespace tobri::core::plugins {
struct InstalledPlugin;
}  // namespace tobri::core::plugins

namespace tobri::desktop {

class PluginHost;

// The scheme handler of all 16 slots: answers later, from the frame file
// pool, never on the caller's thread.
void frame_scheme_handler(const fw::AppHandle& app, const std::string& scheme,
                          fw::SchemeRequest request, fw::Responder responder);

// The threads that serve frame files (set-up, before the plug-in host).
void publish_frame_file_pool(fw::AppHandle& app);

// The answer to one request on slot `slot` (the work of the handler).
fw::SchemeResponse serve_frame_file(PluginHost& host, unsigned slot, const fw::SchemeRequest& request);

// A status with the one header Cache-Control "no-store" and no body.
fw::SchemeResponse frame_status_response(int status);

// The content security policy of a served file: `origin` is the slot's
// origin (no trailing "/"), `media_domains` the extra media sources.
std::string frame_csp(std::string_view origin, const std::vector<std::string>& media_domains);

// The domains media may also come from: the manifest's network domains when
// the plug-in holds network and audio:play both granted; else none.
std::vector<std::string> frame_media_domains(const core::plugins::InstalledPlugin& plugin);

// The slot of a frame scheme name ("qx-7" -> 7); none for any other text.
std::optional<unsigned> frame_slot_of_scheme(std::string_view scheme);

}  // namespace tobri::desktop
