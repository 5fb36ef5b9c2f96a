// The plug-in call dispatcher: runs one read call of a plug-in frame. In
// order: the plug-in is usable, it holds the permission of the call's kind,
// the kind's input limits and rate keys, then the work itself or the part
// that owns the kind (network, device calls, the service router, service
// events). The answer is a JSON value (objects in byte order of their keys)
// or a CommandError; nothing runs after the first failure.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/ipc/error.h"
#include "desktop/plugins/plugin_call.h"

namespace tobri::desktop {

class PluginHost;

// Runs on a worker of the blocking pool (it may wait: a remote service call
// up to 15 s, a media control up to 3 s).
Expected<nlohmann::json, CommandError> dispatch_plugin_call(PluginHost& host, const std::string& plugin_id,
                                                            const std::string& widget_id, PluginCall call);

// kind invalidInput "{label} must be 1–{max} characters" when the text is
// blank after trimming, or longer than `max` Unicode scalar values.
Expected<Ok, CommandError> check_text_field(std::string_view text, size_t max, std::string_view label);

}  // namespace tobri::desktop
