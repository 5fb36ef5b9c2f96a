// Plug-in install links: tobri-galdrum://plugin/install?id=<plug-in id> opens
// the settings window at that plug-in's marketplace page; the link installs
// nothing. Every other link is logged and ignored.
#pragma once

#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/url.h"

namespace tobri::desktop {

// Dots between parts of a-z, 0-9 and "-", no part empty or starting with "-",
// at least one dot, at most 100 bytes.
bool is_valid_link_plugin_id(std::string_view id);

// Handles the links in order; answers nothing.
void handle_install_link(const fw::AppHandle& app, const std::vector<fw::Url>& links);

// The body of the start-up hand-off thread: waits 3 seconds, then handles the
// links the process was started with.
void hand_off_startup_links(const fw::AppHandle& app, std::vector<fw::Url> links);

// "deep-link://new-url": a JSON array of URL texts; anything else is dropped.
void on_deep_link_urls(const fw::AppHandle& app, const fw::Json& payload);

// The set-up's step for deep links: later links come through the event, the
// links the process was started with are handed off after 3 s on a thread of
// their own.
void wire_deep_links(fw::AppHandle& app);

}  // namespace tobri::desktop
