// Reading the arguments of the framework's built-in page commands. Each
// reader answers the value, or rejects the call with the framework's argument
// error ("invalid args `key` for command `cmd`: reason") and answers none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/event_bus.h"
#include "framework/ipc.h"

namespace tobri::fw::builtin {

// The argument, or null when the page sent none.
const Json* find_arg(const Invoke& call, const char* key);
// Rejects the call with the argument error for `key`.
void reject_arg(const Invoke& call, std::string_view key, std::string_view reason);

std::optional<std::string> text_arg(const Invoke& call, const char* key);
// A text argument the page may leave out (or send as null): none then, with
// the call still unanswered; `ok` turns false when it was given ill-typed.
std::optional<std::string> optional_text_arg(const Invoke& call, const char* key, bool& ok);
std::optional<EventTarget> target_arg(const Invoke& call, const char* key);
std::optional<uint64_t> number_arg(const Invoke& call, const char* key);
std::optional<double> real_arg(const Invoke& call, const char* key);

}  // namespace tobri::fw::builtin
