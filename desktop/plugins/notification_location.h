// The plug-in calls that reach the desktop for a frame without touching
// files: notifications and location (the clipboard calls go straight to the
// framework's clipboard in the dispatcher).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/expected.h"
#include "framework/app.h"
#include "framework/runtime.h"

namespace tobri::desktop {

// Two lines: "{plug-in name} · {title}" and the body; no buttons. Fails with
// "The notification couldn't be shown" (the cause is logged).
Expected<Ok, std::string> show_plugin_notification(const fw::AppHandle& app, std::string_view plugin_name,
                                                   std::string_view title, std::string_view body);

struct PluginLocation {
  double latitude = 0;
  double longitude = 0;
  double accuracy_m = 0;
};

// One position; coarsened to about 11 km and at least 10 km of accuracy
// unless `precise`. Fails with the text the plug-in sees. Waits as a
// coroutine, holding no thread.
fw::Task<Expected<PluginLocation, std::string>> get_plugin_location(fw::AppHandle app, bool precise);
// The coarsening of a position for a plug-in without location:precise.
PluginLocation coarsen_location(PluginLocation location);
// {"latitude", "longitude", "accuracyM"}; a value that is not finite is null.
nlohmann::json serialize_location(const PluginLocation& location);

}  // namespace tobri::desktop
