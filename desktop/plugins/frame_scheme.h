// The 16 plug-in frame origins, qx-0 … qx-15 (their names are in
// plugins.h). Until the plug-in host state is published every request on
// them is answered 503 with an empty body.
#pragma once

#include <string>

#include "desktop/plugins/plugins.h"
#include "framework/app.h"
#include "framework/scheme.h"

namespace tobri::desktop {

void frame_scheme_handler(const fw::AppHandle& app, const std::string& scheme,
                          fw::SchemeRequest request, fw::Responder responder);

}  // namespace tobri::desktop
