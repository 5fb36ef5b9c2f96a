// The GTK backend's page origins: the app's pages live on the app's own
// scheme and talk to the app through the web view's message handler; each
// registered scheme is an origin of its own. Pure text; no toolkit type.
#pragma once

#include <string>
#include <vector>

#include "framework/backend.h"

namespace tobri::fw::gtk {

// {"tobri://localhost", ["<scheme>://localhost", ...]}.
PageOrigins gtk_page_origins(const std::vector<std::string>& schemes);

}  // namespace tobri::fw::gtk
