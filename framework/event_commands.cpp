// The framework's built-in page commands: the event channel
// ("plugin:event|emit", "emit_to", "listen", "unlisten"), and the way to the
// window and opener areas. Any other "plugin:" name is unknown.
#include <fmt/format.h>

#include "framework/app_core.h"
#include "framework/builtin_args.h"

namespace tobri::fw {
namespace {

// The payload, null when the page sent none.
Json payload_arg(const Invoke& call) {
  const Json* value = builtin::find_arg(call, "payload");
  return value == nullptr ? Json() : *value;
}

}  // namespace

// Area prefixes are tried first, then exact event commands, and a name that fits none is rejected
// at the end. Where an argument reader comes back empty, the branch returns without a reply of its
// own and before the bus is touched.
void AppCore::run_builtin(Invoke& call) {
  using namespace builtin;
  // Searching backwards from position 0 can only match at the start, so this is a prefix test that
  // doesn't scan the rest of the name.
  if (call.command.rfind("plugin:window|", 0) == 0) return run_window_builtin(call);
  if (call.command.rfind("plugin:opener|", 0) == 0) return run_opener_builtin(call);
  if (call.command == "plugin:event|emit") {
    const auto event = text_arg(call, "event");
    if (!event) return;
    auto sent = emit(*event, EventTarget::any(), payload_arg(call));
    if (!sent) return call.reply.reject(Json(sent.error().message));
    return call.reply.resolve(Json());
  }
  if (call.command == "plugin:event|emit_to") {
    const auto target = target_arg(call, "target");
    if (!target) return;
    const auto event = text_arg(call, "event");
    if (!event) return;
    auto sent = emit(*event, *target, payload_arg(call));
    if (!sent) return call.reply.reject(Json(sent.error().message));
    return call.reply.resolve(Json());
  }
  if (call.command == "plugin:event|listen") {
    const auto event = text_arg(call, "event");
    if (!event) return;
    const auto target = target_arg(call, "target");
    if (!target) return;
    const auto handler = number_arg(call, "handler");
    if (!handler) return;
    // The name is checked before registering because the result of listen_page goes straight to
    // the page as the listener's id.
    if (!is_valid_event_name(*event)) {
      return call.reply.reject(
          Json(fmt::format("invalid event name `{}`: use letters, digits and - / : _ only", *event)));
    }
    // The listener is stored under the calling window's label, and the page hands the id back as
    // "eventId" to remove it.
    return call.reply.resolve(Json(events_.listen_page(call.window, *event, *target, *handler)));
  }
  if (call.command == "plugin:event|unlisten") {
    const auto event = text_arg(call, "event");
    if (!event) return;
    const auto id = number_arg(call, "eventId");
    if (!id) return;
    // The result is dropped, so an id that is unknown or belongs to another window removes nothing
    // and still resolves with null.
    events_.unlisten_page(call.window, *id);
    return call.reply.resolve(Json());
  }
  call.reply.reject(Json(fmt::format("Command {} not found", call.command)));
}

}  // namespace tobri::fw
