// The GTK backend's page origins.
#include "framework/gtk/page_origins.h"

#include "framework/gtk/origins.h"

namespace tobri::fw::gtk {

// Builds the app's origin and one origin per scheme, keeping the given order and any duplicates;
// an empty list is fine.
PageOrigins gtk_page_origins(const std::vector<std::string>& schemes) {
  PageOrigins origins;
  origins.app = app_origin();
  for (const std::string& scheme : schemes) origins.schemes.push_back(scheme_origin(scheme));
  return origins;
}

}  // namespace tobri::fw::gtk
