// The command error's wire form and conversions.
#include "desktop/ipc/error.h"

#include "core/json/dump.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {
// The log target, printed in brackets before the level. The tests match it literally, as in
// "[tobri_desktop_lib::error][ERROR]".
constexpr std::string_view kCommandErrorLog = "tobri_desktop_lib::error";

struct KindNames {
  const char* wire;
  const char* variant;
};
// Indexed by the numeric value of CommandErrorKind, so the rows must stand in the enum's order:
// InvalidState is 2 and finds the third row. A new kind needs its row at the same position, or the
// kinds after it get wrong names.
constexpr KindNames kNames[] = {
    {"notFound", "NotFound"},
    {"invalidInput", "InvalidInput"},
    {"invalidState", "InvalidState"},
    {"permissionRequired", "PermissionRequired"},
    {"permissionDenied", "PermissionDenied"},
    {"storage", "Storage"},
    {"internal", "Internal"},
};
}  // namespace

const char* wire_name(CommandErrorKind kind) { return kNames[static_cast<size_t>(kind)].wire; }
const char* variant_name(CommandErrorKind kind) { return kNames[static_cast<size_t>(kind)].variant; }

nlohmann::json serialize_command_error(const CommandError& error) {
  return nlohmann::json{{"kind", wire_name(error.kind)}, {"message", error.message}};
}

CommandError command_error_from_core(core::CoreError error) {
  using K = core::CoreError::Kind;
  // The switch has no default, so a compiler that checks enum switches can point out a new core
  // kind. A kind that isn't handled falls through to the storage answer, which doesn't show its
  // text to the page.
  switch (error.kind()) {
    case K::NotFound:
      return {CommandErrorKind::NotFound, error.display()};
    case K::InvalidInput:
      return {CommandErrorKind::InvalidInput, error.display()};
    case K::InvalidState:
      return {CommandErrorKind::InvalidState, error.display()};
    case K::PermissionRequired:
      return {CommandErrorKind::PermissionRequired, error.display()};
    case K::PermissionDenied:
      return {CommandErrorKind::PermissionDenied, error.display()};
    case K::Storage:
    case K::Migration:
    case K::DatabaseTooNew:
      break;
  }
  // The detail is logged here because the returned error no longer carries it.
  log::error(kCommandErrorLog, "storage failure: {}", error.display());
  return {CommandErrorKind::Storage, "Could not save your data"};
}

CommandError internal_error(std::string_view context, std::string_view failure) {
  log::error(kCommandErrorLog, "{}: {}", context, failure);
  return {CommandErrorKind::Internal, "Something went wrong"};
}

CommandError internal_io_error(std::string_view context, const std::error_code& error) {
  return internal_error(context, error.message());
}

// Uses the variant name, not the wire name. Escaping turns a line break in the message into the
// two characters \n, so the result stays on one log line.
std::string debug_command_error(const CommandError& error) {
  // The message is written as a JSON string: quoted, with escapes.
  return "CommandError { kind: " + std::string(variant_name(error.kind)) +
         ", message: " + json::dump(nlohmann::json(error.message)) + " }";
}

}  // namespace tobri::desktop
