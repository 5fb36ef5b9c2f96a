// Registering the pages with the builder.
#include "desktop/pages/pages.h"

#include "desktop/pages/configuration.h"
#include "desktop/pages/embedded_pages.h"
#include "desktop/pages/page_server.h"
#include "desktop/pages/permissions.h"
#include "framework/acl.h"

namespace tobri::desktop::pages {

// Hands the builder a page server over the compiled-in table and the command permissions as a
// facility. `origins` is only passed on here, not called, so the backend needn't be serving yet.
void register_pages(fw::Builder& builder, std::function<BridgeOrigins()> origins) {
  builder.page_server(make_page_server(embedded_pages(), app_security_policy(), std::move(origins)))
      .facility(fw::command_permissions_facility(page_command_permissions()));
}

}  // namespace tobri::desktop::pages
