// The answer of a board, task or note command from the core's result: the
// value in its wire form, or the command error the core error becomes.
#pragma once

#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "desktop/dispatch.h"

namespace tobri::desktop {

// The wire form keeps its key order as ordered_json (and as text); the reply
// handle takes it as Json.
template <class T, class Write>
CommandResult board_reply(core::Result<T> result, Write&& write) {
  if (!result) return unexpected(command_error_from_core(std::move(result).error()));
  return Json(write(*result));
}

}  // namespace tobri::desktop
