// Notifications and location for plug-in frames.
#include "desktop/plugins/notification_location.h"

#include <cmath>

#include "framework/location.h"
#include "framework/log.h"
#include "framework/notifications.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kApisLog = "tobri_desktop_lib::plugins::apis";
// The answer when the system does not let apps have the location.
constexpr std::string_view kLocationOff =
    "Location is off for apps on this PC (Settings → Privacy → Location Services)";

}  // namespace

Expected<Ok, std::string> show_plugin_notification(const fw::AppHandle& app, std::string_view plugin_name,
                                                   std::string_view title, std::string_view body) {
  fw::Notification n;
  n.title = std::string(plugin_name) + " \u00b7 " + std::string(title);
  n.body = std::string(body);
  if (auto shown = app.notifications().notify(n); !shown) {
    log::warn(kApisLog, "plugin notification failed: {}", shown.error().message);
    return unexpected(std::string("The notification couldn't be shown"));
  }
  return Ok{};
}

PluginLocation coarsen_location(PluginLocation l) {
  auto one_place = [](double v) { return std::round(std::round(v / 0.1) * 0.1 * 10.0) / 10.0; };
  l.latitude = one_place(l.latitude);
  l.longitude = one_place(l.longitude);
  l.accuracy_m = std::isnan(l.accuracy_m) ? 10000.0 : std::max(l.accuracy_m, 10000.0);
  return l;
}

fw::Task<Expected<PluginLocation, std::string>> get_plugin_location(fw::AppHandle app, bool precise) {
  // The system's service, asked for a town's accuracy unless the plug-in may
  // know more. A refusal is told as such (and not logged); whatever else goes
  // wrong (absent, failing, too slow) is one answer.
  auto locating = fw::locate(app, precise ? fw::LocationAccuracy::Precise : fw::LocationAccuracy::Coarse);
  auto position = co_await std::move(locating);
  if (!position && position.error().code == fw::ErrorCode::Denied) {
    co_return unexpected(std::string(kLocationOff));
  }
  if (!position) {
    log::info(kApisLog, "location failed: {}", position.error().message);
    co_return unexpected(std::string("Location isn't available right now"));
  }
  PluginLocation l{position->latitude, position->longitude, position->accuracy_m};
  co_return precise ? l : coarsen_location(l);
}

nlohmann::json serialize_location(const PluginLocation& l) {
  auto finite = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); };
  return nlohmann::json{{"latitude", finite(l.latitude)}, {"longitude", finite(l.longitude)}, {"accuracyM", finite(l.accuracy_m)}};
}

}  // namespace tobri::desktop
