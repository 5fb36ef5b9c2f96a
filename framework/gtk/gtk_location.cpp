// The GTK backend's location service: GeoClue on the system bus.
#include "framework/gtk/geoclue_location.h"
#include "framework/gtk/gtk_backend.h"

namespace tobri::fw::gtk {

Result<std::shared_ptr<LocationService>> GtkBackend::location_service_impl() {
  return std::shared_ptr<LocationService>(std::make_shared<GeoClueLocation>(host().app().config().identifier));
}

}  // namespace tobri::fw::gtk
