// The command dispatcher: every IPC call from a page reaches dispatch_command
// (on the main thread) or dispatch_off_main (on a transport's thread), which
// find the command by name (a jump on the name's length, then whole-name
// comparisons) and run its handler on the main thread (synchronous commands),
// as a task on the runtime's blocking pool, or as a task on the runtime
// threads (a command that waits on something outside the app and does its
// store work through run_blocking, so that its wait holds no pool thread).
//
// Handlers read their own parameters from a CommandCall in the order they
// declare them: managed states by type, JSON arguments by camelCase key. A
// missing state or a bad argument ends the call with a plain-text rejection
// before any of the handler's work runs.
#pragma once

#include <chrono>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/expected.h"
#include "core/json/convert.h"
#include "desktop/ipc/error.h"
#include "desktop/ipc/result.h"
#include "framework/app.h"
#include "framework/ipc.h"

namespace tobri::desktop {

class CommandCall {
 public:
  CommandCall(fw::AppHandle app, fw::Invoke invoke);

  const fw::AppHandle& app() const { return app_; }
  const std::string& command() const { return invoke_.command; }
  const std::string& window() const { return invoke_.window; }
  const fw::Reply& reply() const { return invoke_.reply; }

  // The managed state of type T; `key` names it in the error when missing.
  template <class T>
  std::shared_ptr<T> state(std::string_view key) const {
    auto state = app_.try_state<T>();
    if (!state) missing_state(key);
    return state;
  }

  // JSON arguments, by the accepted forms of each value type.
  std::string text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> optional_boolean(std::string_view key) const;
  uint8_t u8(std::string_view key) const;
  uint32_t u32(std::string_view key) const;
  uint64_t u64(std::string_view key) const;
  int64_t i64(std::string_view key) const;
  std::optional<int64_t> optional_i64(std::string_view key) const;
  std::optional<double> optional_number(std::string_view key) const;
  std::vector<std::string> text_list(std::string_view key) const;
  Json any(std::string_view key) const;
  // A record, read by one of the shared JSON layer's readers
  // (json::record<T>(...), an enumeration, ...).
  template <class Reader>
  auto record(std::string_view key, const Reader& reader) const {
    auto result = reader(json::from_nlohmann(required(key)));
    if (!result) bad_argument(key, result.error().to_string());
    return std::move(result).value();
  }

  // As record, for a reader that refuses a name given twice in one object
  // (before it reads the repeated member's value): the reader also meets the
  // names that the call's text gave twice inside the argument, of which the
  // transport kept the last value, each in the object where it stood (with a
  // null value), so it refuses them as it would in text. When the transport
  // could not say where each stood, the argument's own text is read again.
  template <class Reader>
  auto record_named_once(std::string_view key, const Reader& reader) const {
    auto result = reader(with_repeated_names(key));
    if (!result) bad_argument(key, result.error().to_string());
    return std::move(result).value();
  }

  // A record read by a reader that takes the argument itself over (the
  // framework's JSON), so that a large value is read without a copy; the
  // argument is null afterwards.
  template <class Reader>
  auto take_record(std::string_view key, const Reader& reader) {
    auto result = reader(take(key));
    if (!result) bad_argument(key, result.error().to_string());
    return std::move(result).value();
  }

  // Answers the call once: the result, or the error's wire object.
  void answer(CommandResult result) const;

  [[noreturn]] void bad_argument(std::string_view key, std::string_view reason) const;

 private:
  const Json* find(std::string_view key) const;  // null when missing
  // Argument `key` for a typed reader, with the names given twice inside it
  // (see record_named_once).
  json::Value with_repeated_names(std::string_view key) const;
  const Json& required(std::string_view key) const;
  Json take(std::string_view key);  // as required, moved out
  [[noreturn]] void missing_state(std::string_view key) const;

  fw::AppHandle app_;
  fw::Invoke invoke_;
};

enum class CommandMode { Sync, Async };

using SyncHandler = CommandResult (*)(CommandCall& call);
using AsyncHandler = fw::Task<CommandResult> (*)(CommandCall call);
using TextHandler = fw::Task<TextResult> (*)(CommandCall call);

struct CommandSpec {
  std::string_view name;  // snake_case, beginning with its area; 9 to 26 characters
  CommandMode mode;
  SyncHandler sync = nullptr;
  AsyncHandler async = nullptr;
  bool on_runtime = false;  // an asynchronous task on the runtime threads, not the pool
  TextHandler text = nullptr;  // an asynchronous command answering JSON text, in place of `async`
};

constexpr CommandSpec sync_command(std::string_view name, SyncHandler handler) {
  return {name, CommandMode::Sync, handler, nullptr};
}
constexpr CommandSpec async_command(std::string_view name, AsyncHandler handler) {
  return {name, CommandMode::Async, nullptr, handler};
}
// An asynchronous command whose task runs on the runtime threads: its
// handler never blocks and hands all of its store work to run_blocking.
constexpr CommandSpec runtime_command(std::string_view name, AsyncHandler handler) {
  return {name, CommandMode::Async, nullptr, handler, true};
}

// An asynchronous command on the blocking pool whose answer is JSON text it
// wrote itself (a list, row by row: see list_text), handed to the transport
// as it is. A transport that needs a value reads the text back.
constexpr CommandSpec text_command(std::string_view name, TextHandler handler) {
  return {name, CommandMode::Async, nullptr, nullptr, false, handler};
}

// The command rows of one area, as its entry returns them: a list that lives
// as long as the program (the table keeps pointers into it).
using CommandRows = std::span<const CommandSpec>;

class CommandTable {
 public:
  static constexpr size_t kMinName = 9;
  static constexpr size_t kMaxName = 26;

  CommandTable() = default;
  explicit CommandTable(CommandRows specs) { add(specs); }

  // Names must be unique and 9 to 26 characters long (checked; a violation is
  // a programming error and aborts).
  void add(CommandRows specs);

  // Exact, case-sensitive match; no allocation, no hashing.
  const CommandSpec* find(std::string_view name) const;
  size_t size() const { return count_; }

 private:
  std::array<std::vector<const CommandSpec*>, kMaxName + 1> by_length_;
  size_t count_ = 0;
};

// Publishes the application's table (managed state), once the set-up has
// joined the rows of every area; until then no command is known.
void publish_commands(const fw::AppHandle& app, std::shared_ptr<const CommandTable> table);

// The framework's command handler: false gives the call back (an unknown
// name), true means the call is answered now or later. The second form looks
// the name up in the published table.
bool dispatch_command(const CommandTable& table, const fw::AppHandle& app, fw::Invoke& invoke);
bool dispatch_command(const fw::AppHandle& app, fw::Invoke& invoke);

// Waits at most `limit` until no command that runs on the runtime is still
// on its way (the quit ends their waits first, then lets their answers
// leave before the loop ends); true when none is.
bool settle_runtime_commands(std::chrono::milliseconds limit);
// The same for the transport's own thread: takes the asynchronous commands
// of the published table, which need nothing of the main thread, and gives
// every other call back (false) for the main thread.
bool dispatch_off_main(const fw::AppHandle& app, fw::Invoke& invoke);

// Runs blocking work on the runtime's blocking pool and waits for it without
// holding a runtime thread. `work` returns a CommandResult, a
// core::Result<T> (a CoreError becomes command_error_from_core) or a plain
// value; an exception escaping it becomes kind internal, logged with `context`.
template <class F>
fw::Task<CommandResult> run_blocking(fw::AppHandle app, std::string context, F work);

namespace detail {
template <class F>
constexpr void check_closure();
}  // namespace detail

// The blocking runner of the command areas. g++ 12 destroys a closure
// temporary inside a co_await expression twice, so a closure that owns what
// it captures is named first and passed as it is (the runner moves from it):
//   auto work = [core, title] { return core->tasks.create(title); };
//   co_return co_await core_blocking(call.app(), work);
// A closure written in place must capture only references or plain values;
// anything else does not compile here, on purpose.
template <class F>
fw::Task<CommandResult> core_blocking(fw::AppHandle app, F&& work) {
  detail::check_closure<F>();
  return run_blocking(std::move(app), std::string(kCoreTaskPanicked), std::decay_t<F>(std::move(work)));
}

// The blocking runner of the commands that answer text (text_command):
// `work` returns a TextResult; the closure rule of core_blocking holds.
template <class F>
fw::Task<TextResult> text_blocking(fw::AppHandle app, F&& work);

// ---------------------------------------------------------------------------

namespace detail {
template <class F>
constexpr void check_closure() {
  static_assert(std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<std::remove_reference_t<F>>,
                "name a closure that owns its captures and pass it as an lvalue (see core_blocking)");
}
}  // namespace detail

namespace detail {
// The one runner behind run_blocking and text_blocking; `Answer` is what the
// command answers (CommandResult or TextResult).
template <class Answer, class F>
fw::Task<Answer> run_blocking_as(fw::AppHandle app, std::string context, F work) {
  fw::Runtime& runtime = app.runtime();
  std::optional<std::string> failure;
  try {
    // Named before it is awaited: g++ 12 destroys a temporary with captures
    // inside a co_await expression twice.
    auto job = [work = std::move(work)]() mutable -> Answer {
      if constexpr (std::is_same_v<Answer, TextResult>) {
        return work();
      } else if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        work();
        return Json(nullptr);
      } else {
        return command_result(work());
      }
    };
    auto task = runtime.run_blocking(std::move(job));
    co_return co_await std::move(task);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  co_return unexpected(internal_error(context, *failure));
}
}  // namespace detail

template <class F>
fw::Task<CommandResult> run_blocking(fw::AppHandle app, std::string context, F work) {
  return detail::run_blocking_as<CommandResult>(std::move(app), std::move(context), std::move(work));
}

template <class F>
fw::Task<TextResult> text_blocking(fw::AppHandle app, F&& work) {
  detail::check_closure<F>();
  return detail::run_blocking_as<TextResult>(std::move(app), std::string(kCoreTaskPanicked),
                                             std::decay_t<F>(std::move(work)));
}

}  // namespace tobri::desktop
