// Plug-ins on the desktop: the 16 frame origins, the plug-in host state and
// the install links. This header is what other areas, the set-up and the
// entry may use of it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// The plug-in frame slots: their schemes are "qx-0" … "qx-15".
inline constexpr int kFrameSlots = 16;
std::string frame_scheme_name(int slot);

// The entry's part, while the app is built: registers the 16 frame schemes.
// Until the plug-in host state is published every request on them is
// answered 503 with an empty body.
void register_frame_schemes(fw::Builder& builder);

// The shell's set-up, once window `main` exists: its page's plug-in frames
// may show only documents of the 16 frame origins; anything else is refused
// and logged.
void install_frame_guard(fw::AppHandle& app);

// The plug-ins' part of the set-up, in this order: the plug-in host (its
// HTTP client, the marketplace address, the frame slots), the plug-in update
// thread, the deep links (install links), the power watch. Answers the
// plug-in command rows.
CommandRows register_plugins(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
// The command rows alone, as the table joins them.
CommandRows plugin_command_rows();

// What the agents' timer and event tools use of the plug-in host, found as
// the app's managed state (kind internal when it is not published): whether
// the built-in service can serve now, the timer service's call, and the
// agents' call of a plug-in's service (caller "agent" with the agent's name).
bool agent_service_available(const fw::AppHandle& app, std::string_view service_id);
Expected<nlohmann::json, CommandError> agent_timer_call(const fw::AppHandle& app, std::string_view method,
                                                        const nlohmann::json& args);
Expected<nlohmann::json, CommandError> agent_events_call(const fw::AppHandle& app, std::string_view method,
                                                         nlohmann::json args, std::string_view agent_name);

// Ends the service calls that wait for their provider, when the app has a
// plug-in host: the quit does not wait for answers that will not come.
void stop_service_calls_of(const fw::AppHandle& app);

}  // namespace tobri::desktop
