// The page server the app registers for its own origin: the embedded pages
// under the security policy, whose connect-src and frame-src name the
// origins of the backend that carries the pages.
#pragma once

#include <functional>

#include "desktop/pages/page_table.h"
#include "desktop/pages/policy.h"
#include "framework/scheme.h"

namespace tobri::desktop::pages {

// `origins` is asked once, at the first request (when the backend serves and
// knows its address). A request that cannot be served at all answers 500
// with the text "asset not found: <path>" (and kNoSniff, as every answer).
fw::PageServer make_page_server(const PageTable& table, SecurityPolicy policy,
                                std::function<BridgeOrigins()> origins);

}  // namespace tobri::desktop::pages
