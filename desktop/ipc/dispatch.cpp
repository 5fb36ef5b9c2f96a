// Command lookup, parameter reading and answering.
#include "desktop/ipc/dispatch.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/json/member_text.h"
#include "core/json/parse.h"
#include "desktop/ipc/args.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

// Escaping the handler's control flow: thrown by the parameter readers,
// caught here, and never seen by a handler's own code.
struct ParameterFailure {
  // The whole rejection sentence, ready to send. The struct has no std::exception base, so a
  // handler that catches std::exception around its own work lets this pass through.
  std::string text;
};

// Sends the text as a bare JSON string, while command errors go out through
// serialize_command_error. A page can therefore meet both shapes of rejection.
void reject_text(const fw::Reply& reply, const std::string& text) { reply.reject(Json(text)); }

// The commands running on the runtime, counted from before they are spawned
// until their task ends (answered, or dropped with the runtime).
struct RuntimeCommands {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running = 0;  // guarded by mutex
};
// A function-local static is built on first use, and the language makes that initialisation
// thread-safe, so commands starting on different threads share one counter.
RuntimeCommands& runtime_commands() {
  static RuntimeCommands commands;
  return commands;
}

// One running command's count, given back when the task holding it ends.
class RuntimeCommandCount {
 public:
  RuntimeCommandCount() {
    std::lock_guard lock(runtime_commands().mutex);
    ++runtime_commands().running;
  }
  // The count is moved into counted's parameter and on into its coroutine frame. Clearing the
  // source's flag leaves one holder at a time, so one increment is matched by one decrement
  // however many moves lie between.
  RuntimeCommandCount(RuntimeCommandCount&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  RuntimeCommandCount(const RuntimeCommandCount&) = delete;
  RuntimeCommandCount& operator=(const RuntimeCommandCount&) = delete;
  RuntimeCommandCount& operator=(RuntimeCommandCount&&) = delete;
  ~RuntimeCommandCount() {
    // A moved-from object has nothing to give back; without this test the unsigned counter would
    // fall below zero and wrap.
    if (!held_) return;
    RuntimeCommands& commands = runtime_commands();
    {
      std::lock_guard lock(commands.mutex);
      --commands.running;
    }
    // Notified after the lock is released, so a woken settle_runtime_commands does not at once
    // block on the mutex.
    commands.ended.notify_all();
  }

 private:
  bool held_ = true;
};

fw::Task<void> counted(fw::Task<void> task, RuntimeCommandCount count) {
  (void)count;  // held by the frame until the command has answered
  co_await std::move(task);
}

// Overloaded with the TextResult form below, so that run_async can be one template for both
// handler kinds.
void answer_with(const fw::Reply& reply, CommandResult result) {
  if (result) {
    reply.resolve(std::move(result).value());
  } else {
    reply.reject(serialize_command_error(result.error()));
  }
}

void answer_with(const fw::Reply& reply, TextResult result) {
  if (result) {
    reply.resolve_text(std::move(result->text));
  } else {
    reply.reject(serialize_command_error(result.error()));
  }
}

// Runs an asynchronous handler, AsyncHandler or TextHandler, and answers.
template <class Handler>
fw::Task<void> run_async(Handler handler, CommandCall call) {
  // The reply and the name are taken out first, because the call is moved into the handler below
  // and both are still needed to answer afterwards.
  fw::Reply reply = call.reply();
  std::string command = call.command();
  std::optional<std::string> rejection;
  std::optional<std::string> failure;
  try {
    // Calling the handler sits inside the try as well as awaiting it, so a throw from either is
    // turned into an answer.
    auto task = handler(std::move(call));
    auto result = co_await std::move(task);
    answer_with(reply, std::move(result));
  } catch (const ParameterFailure& e) {
    rejection = e.text;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  if (rejection) reject_text(reply, *rejection);
  if (failure) reply.reject(serialize_command_error(internal_error(command, *failure)));
}

}  // namespace

// --- CommandCall ---------------------------------------------------------------

CommandCall::CommandCall(fw::AppHandle app, fw::Invoke invoke)
    : app_(std::move(app)), invoke_(std::move(invoke)) {
  // Arguments that are not an object become {}, so every lookup is a plain miss: optional readers
  // give nothing and required ones reject with the missing key.
  if (!invoke_.args.is_object()) invoke_.args = Json::object();
}

const Json* CommandCall::find(std::string_view key) const {
  auto it = invoke_.args.find(key);
  return it == invoke_.args.end() ? nullptr : &*it;
}

const Json& CommandCall::required(std::string_view key) const {
  const Json* value = find(key);
  // bad_argument does not return, so the dereference below is reached only with a value.
  if (!value) bad_argument(key, fmt::format("command {} missing required key {}", command(), key));
  return *value;
}

Json CommandCall::take(std::string_view key) {
  (void)required(key);
  // The required call above has thrown if the key is missing, so this find gives a real member.
  // The key stays in place holding null, which a later optional reader treats as absent.
  return std::exchange(*invoke_.args.find(key), nullptr);
}

namespace {

// A member name as a JSON pointer's segment, and back.
std::string pointer_segment(std::string_view name) {
  // Works character by character, so the "~" of an escape just written is not escaped again:
  // "a/b~c" becomes "a~1b~0c".
  std::string segment;
  for (const char c : name) {
    if (c == '~') {
      segment += "~0";
    } else if (c == '/') {
      segment += "~1";
    } else {
      segment.push_back(c);
    }
  }
  return segment;
}
std::string member_name(std::string_view segment) {
  std::string name;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // A "~" at the very end has no digit to pair with and is kept as it is.
    if (segment[i] == '~' && i + 1 < segment.size()) {
      name.push_back(segment[++i] == '1' ? '/' : '~');
    } else {
      name.push_back(segment[i]);
    }
  }
  return name;
}

// The object at `pointer` inside `value` ("" for `value` itself), or null
// when there is none. Of a name an object holds more than once, the first
// member counts.
json::Value* object_at(json::Value& value, std::string_view pointer) {
  json::Value* at = &value;
  while (!pointer.empty() && at != nullptr) {
    pointer.remove_prefix(1);  // its "/"
    // find gives npos on the last segment, and min turns that into the remaining length. For
    // "/rows/2" the segments are "rows" and then "2", after which the pointer is empty and the
    // loop ends.
    const std::size_t end = std::min(pointer.find('/'), pointer.size());
    const std::string_view segment = pointer.substr(0, end);
    pointer.remove_prefix(end);
    json::Value* next = nullptr;
    if (at->is_object()) {
      const std::string name = member_name(segment);
      for (json::Member& m : at->members()) {
        if (m.key == name) {
          next = &m.value;
          break;
        }
      }
    } else if (at->is_array()) {
      std::size_t index = 0;
      const auto r = std::from_chars(segment.data(), segment.data() + segment.size(), index);
      // The whole segment must be a number inside the array: "2x" stops short of the end, and "3"
      // in a three-item array is out of range. Both leave next null, which ends the walk with no
      // object.
      if (r.ec == std::errc() && r.ptr == segment.data() + segment.size() && index < at->items().size()) {
        next = &at->items()[index];
      }
    }
    at = next;
  }
  // A pointer that leads to an array or a plain value also counts as no object, since only an
  // object can take a repeated member.
  return at != nullptr && at->is_object() ? at : nullptr;
}

}  // namespace

json::Value CommandCall::with_repeated_names(std::string_view key) const {
  const Json& argument = required(key);
  const fw::RepeatedArgs& repeated = invoke_.repeated_args;
  if (repeated.text) {
    // The names kept cannot say where each stood: the argument's own text
    // holds them all, and the typed reader's value keeps them.
    if (const auto text = json::member_text(*repeated.text, key)) {
      // If the argument's text is not found or does not parse, control falls through to the names
      // kept below.
      if (auto value = json::parse(*text)) return std::move(*value);
    }
  }
  // This value holds each repeated name once; the loop adds the second occurrence that makes a
  // strict reader refuse it.
  json::Value value = json::from_nlohmann(argument);
  const std::string pointer = "/" + pointer_segment(key);
  for (const auto& r : repeated.names) {
    std::string_view object = r.object;
    // The recorded pointers start at the arguments object, so the argument's own segment is
    // matched and cut off to make the rest relative to `value`.
    if (object.substr(0, pointer.size()) != pointer) continue;
    object.remove_prefix(pointer.size());
    // A bare prefix match is not enough: for key "item", the pointer "/items/0" leaves "s/0",
    // which belongs to "items". An empty rest means the argument object itself.
    if (!object.empty() && object.front() != '/') continue;  // inside another argument
    // The object is looked up afresh for each name, because push_back may move members and
    // invalidate pointers into them. A name whose object is not found is passed over.
    if (json::Value* at = object_at(value, object)) at->members().push_back(json::Member{r.name, json::Value(), {}});
  }
  return value;
}

// The throw unwinds the handler up to run_async or, for a synchronous command, to
// dispatch_command, which sends the text through reject_text.
void CommandCall::bad_argument(std::string_view key, std::string_view reason) const {
  throw ParameterFailure{
      fmt::format("invalid args `{}` for command `{}`: {}", key, command(), reason)};
}

void CommandCall::missing_state(std::string_view key) const {
  throw ParameterFailure{
      fmt::format("state `{}` is not available to command `{}`", key, command())};
}

namespace {
// Reads a required argument through one of the shared readers.
template <class T, class Reader>
T read_required(const CommandCall& call, const Json* value, std::string_view key, Reader reader) {
  // `value` must not be null; callers pass the address of what required returned, or have tested
  // it as read_optional does.
  auto result = reader(*value);
  if (!result) call.bad_argument(key, result.error());
  return std::move(result).value();
}
template <class T, class Reader>
std::optional<T> read_optional(const CommandCall& call, const Json* value, std::string_view key,
                               Reader reader) {
  // A missing key and an explicit null both mean "not given". A present value of the wrong kind is
  // still rejected, not treated as absent.
  if (!value || value->is_null()) return std::nullopt;
  return read_required<T>(call, value, key, reader);
}
}  // namespace

std::string CommandCall::text(std::string_view key) const {
  return read_required<std::string>(*this, &required(key), key, args::read_text);
}
std::optional<std::string> CommandCall::optional_text(std::string_view key) const {
  return read_optional<std::string>(*this, find(key), key, args::read_text);
}
bool CommandCall::boolean(std::string_view key) const {
  return read_required<bool>(*this, &required(key), key, args::read_bool);
}
std::optional<bool> CommandCall::optional_boolean(std::string_view key) const {
  return read_optional<bool>(*this, find(key), key, args::read_bool);
}
uint8_t CommandCall::u8(std::string_view key) const {
  return read_required<uint8_t>(*this, &required(key), key, args::read_u8);
}
uint32_t CommandCall::u32(std::string_view key) const {
  return read_required<uint32_t>(*this, &required(key), key, args::read_u32);
}
uint64_t CommandCall::u64(std::string_view key) const {
  return read_required<uint64_t>(*this, &required(key), key, args::read_u64);
}
int64_t CommandCall::i64(std::string_view key) const {
  return read_required<int64_t>(*this, &required(key), key, args::read_i64);
}
std::optional<int64_t> CommandCall::optional_i64(std::string_view key) const {
  return read_optional<int64_t>(*this, find(key), key, args::read_i64);
}
std::optional<double> CommandCall::optional_number(std::string_view key) const {
  return read_optional<double>(*this, find(key), key, args::read_f64);
}
std::vector<std::string> CommandCall::text_list(std::string_view key) const {
  return read_required<std::vector<std::string>>(*this, &required(key), key, args::read_text_list);
}
Json CommandCall::any(std::string_view key) const { return required(key); }

// Used for synchronous commands, whose call outlives the handler; run_async answers through the
// reply it copied, since its call has been moved away.
void CommandCall::answer(CommandResult result) const {
  if (result) {
    invoke_.reply.resolve(std::move(result).value());
  } else {
    invoke_.reply.reject(serialize_command_error(result.error()));
  }
}

// --- CommandTable ----------------------------------------------------------------

void CommandTable::add(CommandRows specs) {
  for (const CommandSpec& spec : specs) {
    const size_t n = spec.name.size();
    // A synchronous row needs its sync handler. For an asynchronous row the != acts as an
    // exclusive or: exactly one of async and text must be set, so both or neither is refused.
    const bool handler_ok = spec.mode == CommandMode::Sync ? spec.sync != nullptr
                                                           : (spec.async != nullptr) != (spec.text != nullptr);
    // Each row is added before the next is checked, so this find also catches a name repeated
    // within the same list.
    if (n < kMinName || n > kMaxName || find(spec.name) != nullptr || !handler_ok) {
      fmt::print(stderr, "bad command table entry: {}\n", spec.name);
      std::abort();
    }
    // Stores the address of the caller's row, not a copy, so the rows must outlive the table.
    by_length_[n].push_back(&spec);
    ++count_;
  }
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  const size_t n = name.size();
  // The bound check must come before the index: by_length_ has kMaxName + 1 = 27 slots, and a name
  // of any length can arrive from a page.
  if (n < kMinName || n > kMaxName) return nullptr;
  for (const CommandSpec* spec : by_length_[n]) {
    if (spec->name == name) return spec;
  }
  return nullptr;
}

// --- dispatch ----------------------------------------------------------------------

bool dispatch_command(const CommandTable& table, const fw::AppHandle& app, fw::Invoke& invoke) {
  const CommandSpec* spec = table.find(invoke.command);
  // Returns before `invoke` is moved from, so the caller gets the call back whole and can still
  // answer it.
  if (!spec) return false;

  // Both handler kinds are wrapped by run_async into the same task type, so the choice of where to
  // run is separate from what is answered.
  if (spec->mode == CommandMode::Async) {
    // Most asynchronous commands are a wait on the store, which runs on the
    // same pool thread, and the answer leaves from there. A command that
    // waits on something outside the app runs on the runtime instead, so the
    // wait holds no pool thread.
    auto task = spec->text ? run_async(spec->text, CommandCall(app, std::move(invoke)))
                           : run_async(spec->async, CommandCall(app, std::move(invoke)));
    if (spec->on_runtime) {
      // The count is taken while the arguments are built, before spawn runs, so
      // settle_runtime_commands cannot see zero for a command already handed over. Pool commands
      // are not counted.
      app.runtime().spawn(counted(std::move(task), RuntimeCommandCount()));
    } else {
      app.runtime().spawn_blocking(std::move(task));
    }
    return true;
  }

  // The handler takes this call by reference and runs on the calling thread, so the reply and the
  // command name are still here for the catch blocks.
  CommandCall call(app, std::move(invoke));
  try {
    call.answer(spec->sync(call));
  } catch (const ParameterFailure& e) {
    reject_text(call.reply(), e.text);
  } catch (const std::exception& e) {
    call.reply().reject(serialize_command_error(internal_error(call.command(), e.what())));
  }
  return true;
}

bool settle_runtime_commands(std::chrono::milliseconds limit) {
  RuntimeCommands& commands = runtime_commands();
  std::unique_lock lock(commands.mutex);
  // The predicate is tested before waiting and after each wake-up, so an idle runtime returns at
  // once. If the limit passes first, the result is the predicate's last value, false.
  return commands.ended.wait_for(lock, limit, [&commands] { return commands.running == 0; });
}

namespace {
// The published table, as a managed state of its own type.
struct PublishedCommands {
  std::shared_ptr<const CommandTable> table;
};
}  // namespace

void publish_commands(const fw::AppHandle& app, std::shared_ptr<const CommandTable> table) {
  (void)app.manage(std::make_shared<PublishedCommands>(PublishedCommands{std::move(table)}));
}

bool dispatch_command(const fw::AppHandle& app, fw::Invoke& invoke) {
  const auto published = app.try_state<PublishedCommands>();
  // Before publication the call is given back untouched, just as for an unknown name.
  if (!published) return false;
  return dispatch_command(*published->table, app, invoke);
}

bool dispatch_off_main(const fw::AppHandle& app, fw::Invoke& invoke) {
  const auto published = app.try_state<PublishedCommands>();
  if (!published) return false;
  const CommandSpec* spec = published->table->find(invoke.command);
  // Unknown and synchronous names both return false with `invoke` still intact, so the main thread
  // can dispatch the same call.
  if (!spec || spec->mode != CommandMode::Async) return false;
  return dispatch_command(*published->table, app, invoke);
}

}  // namespace tobri::desktop
