// The position from GeoClue (org.freedesktop.GeoClue2 on the system bus),
// over GIO: a client of the manager, asked for a town's accuracy or the best
// there is, started until its first LocationUpdated, then stopped.
#pragma once

#include <string>

#include "framework/location.h"

namespace tobri::fw::gtk {

// GeoClue's accuracy levels.
inline constexpr unsigned kGeoClueCityLevel = 4;
inline constexpr unsigned kGeoClueExactLevel = 8;

class GeoClueLocation : public LocationService {
 public:
  // `desktop_id` names the app to GeoClue's permission agent.
  explicit GeoClueLocation(std::string desktop_id) : desktop_id_(std::move(desktop_id)) {}
  // Each request runs on a thread of its own with its own bus connection; the
  // request ending first (its time limit) cancels the wait.
  void locate(LocationAccuracy accuracy, std::shared_ptr<LocationRequest> request) override;

 private:
  const std::string desktop_id_;
};

}  // namespace tobri::fw::gtk
