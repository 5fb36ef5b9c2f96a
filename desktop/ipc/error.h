// CommandError, the one failure of every IPC command, its wire form and the
// conversions through which handlers make it. Storage and internal details go
// to the log only; the page gets a fixed sentence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/base/error.h"

namespace tobri::desktop {

// The position is the byte value; pages branch on the wire name.
enum class CommandErrorKind : uint8_t {
  NotFound,            // "notFound"
  InvalidInput,        // "invalidInput"
  InvalidState,        // "invalidState"
  PermissionRequired,  // "permissionRequired"
  PermissionDenied,    // "permissionDenied"
  Storage,             // "storage"
  Internal,            // "internal"
};

struct CommandError {
  CommandErrorKind kind = CommandErrorKind::Internal;
  std::string message;  // one sentence, shown to the user unchanged
};

const char* wire_name(CommandErrorKind kind);
const char* variant_name(CommandErrorKind kind);

// {"kind": <wire name>, "message": <message>}: exactly these two members.
nlohmann::json serialize_command_error(const CommandError& error);

// NotFound .. PermissionDenied keep their kind and display text; Storage,
// Migration and DatabaseTooNew are logged as "storage failure: {}" and become
// kind storage with "Could not save your data".
CommandError command_error_from_core(core::CoreError error);

// Logs "<context>: <failure>" at error level and returns kind internal with
// "Something went wrong".
CommandError internal_error(std::string_view context, std::string_view failure);
// The same for an operating-system I/O failure (its text is the system's).
CommandError internal_io_error(std::string_view context, const std::error_code& error);

// CommandError { kind: InvalidInput, message: "..." } for log lines.
std::string debug_command_error(const CommandError& error);

// The context text of the core's blocking runner.
inline constexpr std::string_view kCoreTaskPanicked = "core task panicked";

}  // namespace tobri::desktop
