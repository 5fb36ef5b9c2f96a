// The pages' registration with the app being built: the embedded pages on
// the app origin under the security policy, and the page command
// permissions every built-in command call of a page is checked against.
#pragma once

#include <functional>

#include "desktop/pages/policy.h"
#include "framework/app.h"

namespace tobri::desktop::pages {

// `origins` gives the origins of the backend's IPC channel and frame slots,
// as the backend reports them; it is asked at the first page request.
void register_pages(fw::Builder& builder, std::function<BridgeOrigins()> origins);

}  // namespace tobri::desktop::pages
