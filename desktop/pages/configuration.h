// The configured values of the pages' security policy: the outside music
// service's artwork and thumbnail hosts (images) and its stream delivery
// hosts (media). Everything else of the policy is fixed (policy.h).
#pragma once

#include "desktop/pages/policy.h"

namespace tobri::desktop::pages {

SecurityPolicy app_security_policy();

}  // namespace tobri::desktop::pages
