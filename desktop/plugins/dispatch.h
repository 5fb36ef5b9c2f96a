// The plug-in call dispatcher: runs one read call of a plug-in frame. In
// order: the plug-in is usable, it holds the permission of the call's kind,
// the kind's input limits and rate keys, then the work itself or the part
// that owns the kind (network, device calls, the service router, service
// events). The answer is a JSON value (objects in byte order of their keys)
// or a CommandError; nothing runs after the first failure.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/ipc/error.h"
#include "desktop/plugins/plugin_call.h"
#include "framework/runtime.h"

namespace tobri::desktop {

class PluginHost;

using CallAnswer = Expected<nlohmann::json, CommandError>;

// The part of a call that waits on something outside the app (a provider's
// answer, the location service, the network): started on the runtime once
// the checks have passed, it holds no thread while it waits.
using CallWait = std::function<fw::Task<CallAnswer>(std::shared_ptr<PluginHost> host)>;

// The checks and the store's work of one call, on a worker of the blocking
// pool (a media control may wait up to 3 s there). A call that goes on to
// wait sets `wait` and its answer is that wait's.
CallAnswer dispatch_plugin_call(PluginHost& host, const std::string& plugin_id, const std::string& widget_id,
                                PluginCall call, CallWait& wait);

// kind invalidInput "{label} must be 1–{max} characters" when the text is
// blank after trimming, or longer than `max` Unicode scalar values.
Expected<Ok, CommandError> check_text_field(std::string_view text, size_t max, std::string_view label);

}  // namespace tobri::desktop
