// Plug-in install links: tobri-galdrum://plugin/install?id=<plug-in id> opens
// the settings window at that plug-in's marketplace page; the link installs
// nothing. Every other link is logged and ignored. Links are read by the URL
// Standard, as a browser that hands them on reads them.
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "net/whatwg_url.h"

namespace tobri::desktop {

// Dots between parts of a-z, 0-9 and "-", no part empty or starting with "-",
// at least one dot, at most 100 bytes.
bool is_valid_link_plugin_id(std::string_view id);

// Handles the links in order; answers nothing.
void handle_install_link(const fw::AppHandle& app, const std::vector<net::WebUrl>& links);

// How long after the set-up the links the process was started with are handled.
inline constexpr std::chrono::seconds kStartLinksDelay{3};

// The start-up hand-off: handles the links the process was started with
// 3 seconds from now on the app's clock, on the runtime's blocking pool;
// nothing once the runtime has shut down.
void hand_off_startup_links(const fw::AppHandle& app, std::vector<net::WebUrl> links);

// "deep-link://new-url": a JSON array of URL texts; anything else is dropped.
void on_deep_link_urls(const fw::AppHandle& app, const fw::Json& payload);

// The set-up's step for deep links: later links come through the event, the
// links the process was started with are handed off after 3 s.
void wire_deep_links(fw::AppHandle& app);

}  // namespace tobri::desktop
