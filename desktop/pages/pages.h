// The pages' registration with the app being built: the embedded pages on
// the app origin under the security policy, and the page command
// permissions every built-in command call of a page is checked against.
#pragma once

#include <functional>
#include <optional>

#include "desktop/pages/policy.h"
#include "framework/app.h"

namespace tobri::desktop::pages {

// `origins` gives the origins of the backend's IPC channel and frame slots
// (see bridge_origins); it is asked at the first page request.
void register_pages(fw::Builder& builder, std::function<std::optional<BridgeOrigins>()> origins);

}  // namespace tobri::desktop::pages
