// The service router and the built-in services. A plug-in reaches a service
// by its id ("owner/name@major") and a method: the four built-in services
// (timer, tasks, notes, media) run here and need the permission of the
// method's scope; any other is provided by a plug-in, runs in its service
// frame (remote.h) and needs a scope grant the caller declared under "uses".
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/plugins/record.h"
#include "desktop/ipc/error.h"
#include "desktop/plugins/remote.h"

namespace tobri::desktop {

class PluginHost;

using ServiceAnswer = Expected<nlohmann::json, CommandError>;
// A built-in service's answer (or any refusal), or a call of a plug-in's
// service that passed every check and waits for its provider (remote.h).
using ServiceRoute = std::variant<ServiceAnswer, RemoteCall>;

// One service call of `caller`, on the blocking pool; `default_day` is the
// day the tasks service takes when the arguments name none.
ServiceRoute call_service(PluginHost& host, const core::plugins::InstalledPlugin& caller, std::string_view service_id,
                           std::string_view method, nlohmann::json args, std::string_view default_day);

// Whether the service can serve now; never fails (an error is false).
bool builtin_service_available(PluginHost& host, std::string_view service_id);

CommandError invalid_input_error(std::string message);

// The built-in handlers; the method is one of the service's.
ServiceAnswer call_timer_service(PluginHost& host, std::string_view method, const nlohmann::json& args);
ServiceAnswer call_tasks_service(PluginHost& host, std::string_view method, const nlohmann::json& args,
                                 std::string_view default_day);
ServiceAnswer call_notes_service(PluginHost& host, std::string_view method, const nlohmann::json& args);
ServiceAnswer call_media_service(PluginHost& host, std::string_view method, const nlohmann::json& args);

// kind invalidInput "extend needs minutes" (the agents' control tool).
CommandError extend_needs_minutes_error();

}  // namespace tobri::desktop
