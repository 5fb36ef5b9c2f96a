// The frame navigation guard: plug-in frames stay on the 16 slot origins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tobri::desktop {

// Whether a frame may show `uri`: it begins with one of the slot `origins`
// (byte for byte, letter case counting) followed by "/".
bool frame_navigation_allowed(std::string_view uri, const std::vector<std::string>& origins);

}  // namespace tobri::desktop
