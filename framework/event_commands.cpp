// The framework's built-in page commands: the event channel
// ("plugin:event|emit", "emit_to", "listen", "unlisten"). Any other "plugin:"
// name is unknown.
#include <fmt/format.h>

#include "framework/app_core.h"

namespace tobri::fw {
namespace {

// The rejection text of an argument that is missing or of the wrong type.
Json invalid_args(const Invoke& call, std::string_view key, std::string_view reason) {
  return Json(fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, reason));
}

const Json* find_arg(const Invoke& call, const char* key) {
  if (!call.args.is_object()) return nullptr;
  const auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

std::optional<std::string> text_arg(const Invoke& call, const char* key) {
  const Json* value = find_arg(call, key);
  if (value == nullptr) {
    call.reply.reject(invalid_args(call, key, fmt::format("missing required key {}", key)));
    return std::nullopt;
  }
  if (!value->is_string()) {
    call.reply.reject(invalid_args(call, key, "expected a string"));
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<EventTarget> target_arg(const Invoke& call, const char* key) {
  const Json* value = find_arg(call, key);
  if (value == nullptr) {
    call.reply.reject(invalid_args(call, key, fmt::format("missing required key {}", key)));
    return std::nullopt;
  }
  auto target = EventTarget::from_json(*value);
  if (!target) {
    call.reply.reject(invalid_args(call, key, "expected an event target {kind, label}"));
    return std::nullopt;
  }
  return target;
}

std::optional<uint64_t> number_arg(const Invoke& call, const char* key) {
  const Json* value = find_arg(call, key);
  if (value == nullptr) {
    call.reply.reject(invalid_args(call, key, fmt::format("missing required key {}", key)));
    return std::nullopt;
  }
  const bool non_negative = value->is_number_unsigned() || (value->is_number_integer() && value->get<int64_t>() >= 0);
  if (!non_negative) {
    call.reply.reject(invalid_args(call, key, "expected a non-negative integer"));
    return std::nullopt;
  }
  return value->get<uint64_t>();
}

// The payload, null when the page sent none.
Json payload_arg(const Invoke& call) {
  const Json* value = find_arg(call, "payload");
  return value == nullptr ? Json() : *value;
}

}  // namespace

void AppCore::run_builtin(Invoke& call) {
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
    if (!is_valid_event_name(*event)) {
      return call.reply.reject(
          Json(fmt::format("invalid event name `{}`: use letters, digits and - / : _ only", *event)));
    }
    return call.reply.resolve(Json(events_.listen_page(call.window, *event, *target, *handler)));
  }
  if (call.command == "plugin:event|unlisten") {
    const auto event = text_arg(call, "event");
    if (!event) return;
    const auto id = number_arg(call, "eventId");
    if (!id) return;
    events_.unlisten_page(call.window, *id);
    return call.reply.resolve(Json());
  }
  call.reply.reject(Json(fmt::format("Command {} not found", call.command)));
}

}  // namespace tobri::fw
