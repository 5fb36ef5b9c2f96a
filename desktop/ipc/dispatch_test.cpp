/*
 * Checks how commands are looked up by name, how their arguments are read and how their outcome
 * reaches the page. Small handlers are listed in constexpr spec arrays; a test builds a
 * CommandTable from one of them and, beyond the lookup test, dispatches against the application
 * that the fixture built. Answers come back through a RecordingSink, which the fixture's call
 * waits on. State has to be managed on the application handle before a command that reads it is
 * dispatched. Refusals by an argument reader are compared as plain JSON strings, failures returned
 * by a handler as objects with kind and message.
 */
#include "desktop/ipc/dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/base/error.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/test_env.h"

namespace tobri::desktop {
namespace {

using fw::testing::RecordingSink;

// --- lookup ---------------------------------------------------------------------

CommandResult answer_null(CommandCall&) { return Json(nullptr); }

// The near misses in the lookup test are built from these names. Two of them share the prefix
// "tasks_", so a lookup that stopped at a common beginning would confuse them.
constexpr CommandSpec kLookupSpecs[] = {
    sync_command("tasks_list", answer_null),
    sync_command("tasks_create", answer_null),
    sync_command("timer_extend", answer_null),
    sync_command("widgets_set_rect", answer_null),
    sync_command("plugins_set_scope_grant_x", answer_null),  // 25 characters are allowed by the table
};

TEST(CommandTable, MatchesWholeNamesExactly) {
  const CommandTable table(kLookupSpecs);
  struct Case {
    std::string name;
    bool found;
  };
  // The misses differ from a real name in one respect each: case, a space at either end, or a
  // missing tail. The 27 letters are longer than the longest name here, which has 25. The last
  // name has an explicit length of 11, so its final NUL counts as a character; a comparison that
  // stopped at the NUL would wrongly find "tasks_list".
  const Case cases[] = {
      {"tasks_list", true},
      {"tasks_create", true},
      {"widgets_set_rect", true},
      {"Tasks_list", false},
      {"TASKS_LIST", false},
      {"tasks_list ", false},
      {" tasks_list", false},
      {"tasks_lisT", false},
      {"tasks_lis", false},
      {"tasks_crea", false},
      {"", false},
      {"x", false},
      {std::string(27, 'a'), false},
      {std::string("tasks_list\0", 11), false},
  };
  for (const Case& c : cases) {
    const CommandSpec* spec = table.find(c.name);
    EXPECT_EQ(spec != nullptr, c.found) << c.name;
    // A miss gives a null pointer, so the name is compared only on a hit. This catches a lookup
    // that finds an entry, but the wrong one.
    if (spec) {
      EXPECT_EQ(spec->name, c.name);
    }
  }
  EXPECT_EQ(table.size(), 5u);
}

// --- a built application to dispatch against ---------------------------------

struct Counter {
  int value = 0;
};

// Gives each test its own application, so a state managed in one test is absent in the next.
// MissingStateIsRefusedWithItsKey depends on that.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = fw::Builder(fw::make_headless_backend()).build(fw::testing::TestEnv::config());
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a null
    // app_.
    ASSERT_TRUE(built) << built.error().message;
    app_ = std::move(built).value();
  }

  // Dispatches `command` with `args` and waits for its answer.
  RecordingSink::Answer call(const CommandTable& table, std::string command, Json args,
                             bool* dispatched = nullptr) {
    // The reply and this function share the sink, so it is still there to be read if a worker
    // answers after dispatch_command has returned.
    auto sink = std::make_shared<RecordingSink>();
    fw::Invoke invoke{std::move(command), std::move(args), "main", fw::Reply(sink)};
    const bool taken = dispatch_command(table, app_->handle(), invoke);
    if (dispatched) *dispatched = taken;
    // The command was given back and nobody is going to answer the sink, so a made-up failure is
    // returned instead of waiting.
    if (!taken) return {false, Json("not dispatched")};
    return sink->wait();
  }

  // Members are destroyed in reverse order, so the application goes first and the environment it
  // was built in outlives it. Keep env_ above app_.
  fw::testing::TestEnv env_;
  std::unique_ptr<fw::App> app_;
};

// Each argument reader, as a command that echoes what it read.
CommandResult echo_text(CommandCall& c) { return Json(c.text("v")); }
// An absent key and an explicit null both give an empty optional, which or_null turns into JSON
// null. The required readers tell these two cases apart in their messages.
CommandResult echo_optional_text(CommandCall& c) { return json::or_null(c.optional_text("v")); }
CommandResult echo_bool(CommandCall& c) { return Json(c.boolean("v")); }
CommandResult echo_optional_bool(CommandCall& c) { return json::or_null(c.optional_boolean("v")); }
CommandResult echo_u8(CommandCall& c) { return Json(c.u8("v")); }
CommandResult echo_u32(CommandCall& c) { return Json(c.u32("v")); }
CommandResult echo_u64(CommandCall& c) { return Json(c.u64("v")); }
CommandResult echo_i64(CommandCall& c) { return Json(c.i64("v")); }
CommandResult echo_optional_i64(CommandCall& c) { return json::or_null(c.optional_i64("v")); }
CommandResult echo_number(CommandCall& c) { return json::or_null(c.optional_number("v")); }
CommandResult echo_list(CommandCall& c) { return Json(c.text_list("v")); }
// Takes the value whatever its JSON type, null included, but the key must be present: {"v":null}
// answers null while {} is refused.
CommandResult echo_any(CommandCall& c) { return c.any("v"); }

constexpr CommandSpec kReaderSpecs[] = {
    sync_command("read_text", echo_text),          sync_command("read_opt_text", echo_optional_text),
    sync_command("read_bool", echo_bool),          sync_command("read_opt_bool", echo_optional_bool),
    sync_command("read_u8_v", echo_u8),            sync_command("read_u32_v", echo_u32),
    sync_command("read_u64_v", echo_u64),          sync_command("read_i64_v", echo_i64),
    sync_command("read_opt_i64", echo_optional_i64), sync_command("read_number", echo_number),
    sync_command("read_list", echo_list),          sync_command("read_any_v", echo_any),
};

// Goes through the readers at the edges of their ranges. A whole number outside the range is an
// "invalid value", such as 256 for u8; anything of another JSON type is an "invalid type", and
// that includes 1.0, which is not taken as the integer 1. For a required key, absence and null
// have different messages.
TEST_F(DispatchTest, ArgumentReadersAcceptAndRefuseByTheirType) {
  const CommandTable table(kReaderSpecs);
  struct Case {
    const char* command;
    const char* args;       // the arguments object
    bool ok;
    const char* expected;   // the result as JSON text, or the rejection text
  };
  // The integer limits come in pairs, the last accepted value and the first refused one: 255 and
  // 256 for u8, 4294967295 and 4294967296 for u32. For i64 the refused value is
  // 9223372036854775808, one above the maximum; it still fits an unsigned 64-bit integer, so it
  // parses as an integer and the reader has to check the range.
  const Case cases[] = {
      {"read_text", R"({"v":"hé"})", true, R"("hé")"},
      {"read_text", R"({"v":1})", false,
       "invalid args `v` for command `read_text`: invalid type: integer `1`, expected a string"},
      {"read_text", R"({})", false,
       "invalid args `v` for command `read_text`: command read_text missing required key v"},
      {"read_text", R"({"v":null})", false,
       "invalid args `v` for command `read_text`: invalid type: null, expected a string"},
      {"read_opt_text", R"({})", true, "null"},
      {"read_opt_text", R"({"v":null})", true, "null"},
      {"read_opt_text", R"({"v":false})", false,
       "invalid args `v` for command `read_opt_text`: invalid type: boolean `false`, expected a string"},
      {"read_bool", R"({"v":true})", true, "true"},
      {"read_bool", R"({"v":"true"})", false,
       "invalid args `v` for command `read_bool`: invalid type: string \"true\", expected a boolean"},
      {"read_opt_bool", R"({})", true, "null"},
      {"read_u8_v", R"({"v":255})", true, "255"},
      {"read_u8_v", R"({"v":256})", false,
       "invalid args `v` for command `read_u8_v`: invalid value: integer `256`, expected u8"},
      {"read_u8_v", R"({"v":-1})", false,
       "invalid args `v` for command `read_u8_v`: invalid value: integer `-1`, expected u8"},
      {"read_u8_v", R"({"v":1.0})", false,
       "invalid args `v` for command `read_u8_v`: invalid type: floating point `1.0`, expected u8"},
      {"read_u32_v", R"({"v":4294967295})", true, "4294967295"},
      {"read_u32_v", R"({"v":4294967296})", false,
       "invalid args `v` for command `read_u32_v`: invalid value: integer `4294967296`, expected u32"},
      {"read_u64_v", R"({"v":18446744073709551615})", true, "18446744073709551615"},
      {"read_u64_v", R"({"v":-5})", false,
       "invalid args `v` for command `read_u64_v`: invalid value: integer `-5`, expected u64"},
      {"read_i64_v", R"({"v":-60000})", true, "-60000"},
      {"read_i64_v", R"({"v":1.5})", false,
       "invalid args `v` for command `read_i64_v`: invalid type: floating point `1.5`, expected i64"},
      {"read_i64_v", R"({"v":9223372036854775808})", false,
       "invalid args `v` for command `read_i64_v`: invalid value: integer `9223372036854775808`, expected i64"},
      {"read_opt_i64", R"({"v":null})", true, "null"},
      {"read_opt_i64", R"({"v":"1"})", false,
       "invalid args `v` for command `read_opt_i64`: invalid type: string \"1\", expected i64"},
      {"read_number", R"({"v":300})", true, "300.0"},
      {"read_number", R"({"v":-2.5})", true, "-2.5"},
      {"read_number", R"({"v":null})", true, "null"},
      {"read_number", R"({"v":"3"})", false,
       "invalid args `v` for command `read_number`: invalid type: string \"3\", expected f64"},
      {"read_list", R"({"v":["a","b"]})", true, R"(["a","b"])"},
      {"read_list", R"({"v":["a",2]})", false,
       "invalid args `v` for command `read_list`: invalid type: integer `2`, expected a string"},
      {"read_list", R"({"v":"a"})", false,
       "invalid args `v` for command `read_list`: invalid type: string \"a\", expected a sequence"},
      {"read_any_v", R"({"v":{"x":[1,null]}})", true, R"({"x":[1,null]})"},
      {"read_any_v", R"({"v":null})", true, "null"},
      {"read_any_v", R"({})", false,
       "invalid args `v` for command `read_any_v`: command read_any_v missing required key v"},
  };
  for (const Case& c : cases) {
    auto answer = call(table, c.command, Json::parse(c.args));
    EXPECT_EQ(answer.ok, c.ok) << c.command << " " << c.args;
    if (c.ok) {
      EXPECT_EQ(answer.value, Json::parse(c.expected)) << c.command << " " << c.args;
      // JSON numbers compare by value, so 300 equals 300.0 and the comparison above would pass for
      // an integer as well. This separate check proves that the number reader turned the integer
      // 300 into a floating point value. The std::string makes the condition compare characters,
      // not pointers.
      if (std::string(c.expected) == "300.0") {
        EXPECT_TRUE(answer.value.is_number_float());
      }
    } else {
      // A reader's refusal is a bare JSON string, without the kind and message members that a
      // CommandError has.
      EXPECT_EQ(answer.value, Json(c.expected)) << c.command << " " << c.args;
    }
  }
}

// --- modes, states and errors ----------------------------------------------------

CommandResult needs_counter(CommandCall& c) {
  auto counter = c.state<Counter>("counter");
  return Json(++counter->value);
}
CommandResult reads_state_then_argument(CommandCall& c) {
  auto counter = c.state<Counter>("counter");
  counter->value += 100;  // must not run when the argument is bad
  return Json(c.u8("n"));
}
CommandResult refuses(CommandCall&) {
  return unexpected(CommandError{CommandErrorKind::InvalidInput, "a title can't be empty"});
}
// Returns a core error through the conversion that handlers use, so the test sees the kind and the
// display text that come out of it.
CommandResult fails_in_core(CommandCall&) {
  return unexpected(command_error_from_core(core::CoreError::not_found("task", "01ABC")));
}
// The call is taken by value, unlike in the synchronous handlers. A coroutine keeps its by-value
// parameters in its own frame, while a reference could dangle once the coroutine is suspended and
// the dispatcher has returned.
fw::Task<CommandResult> async_echo(CommandCall c) {
  const auto n = c.u32("n");
  // The argument is read before the work starts and copied into the closure, so the worker needs
  // nothing from the call. With n = 21 the answer is 42.
  auto work = [n] { return core::Result<uint32_t>(n * 2); };
  co_return co_await core_blocking(c.app(), work);
}
fw::Task<CommandResult> async_captures(CommandCall c) {
  // Work closures own what they capture: strings and shared states (a
  // closure destroyed twice shows under the address sanitizer).
  auto counter = c.state<Counter>("counter");
  std::string label = c.text("label");
  // Copies the shared pointer and the string, so the closure doesn't depend on the coroutine's
  // locals. The increment happens when the work runs, not when the closure is made.
  auto work = [counter, label] { return core::Result<std::string>(label + std::to_string(++counter->value)); };
  co_return co_await core_blocking(c.app(), work);
}
fw::Task<CommandResult> async_panics(CommandCall c) {
  // The return type has to be written out: a body that only throws would be deduced as void, and
  // the work would no longer be one that yields a CommandResult.
  auto work = []() -> CommandResult { throw std::runtime_error("the worker fell over"); };
  co_return co_await core_blocking(c.app(), work);
}
fw::Task<CommandResult> async_core_error(CommandCall c) {
  // The error carries two version numbers in its text. The test expects neither of them in the
  // answer, only the fixed storage sentence.
  auto work = []() -> core::Result<int> { return core::fail(core::CoreError::database_too_new(25, 24)); };
  co_return co_await core_blocking(c.app(), work);
}
fw::Task<CommandResult> async_bad_argument(CommandCall c) {
  // The result is dropped because only the refusal matters: on a bad argument the reader leaves
  // the handler by itself, and the co_return below isn't reached. That co_return also makes the
  // function a coroutine, so the refusal has to pass through the task and not through a plain
  // call.
  c.u8("n");
  co_return Json("unreachable");
}

constexpr CommandSpec kModeSpecs[] = {
    sync_command("needs_counter", needs_counter),
    sync_command("state_then_arg", reads_state_then_argument),
    sync_command("always_refuses", refuses),
    sync_command("fails_in_core", fails_in_core),
    async_command("async_echo_n", async_echo),
    async_command("async_captures", async_captures),
    async_command("async_panics", async_panics),
    async_command("async_core_err", async_core_error),
    async_command("async_bad_arg", async_bad_argument),
};

TEST_F(DispatchTest, UnknownNamesAreGivenBack) {
  const CommandTable table(kModeSpecs);
  // Starts as true so that the check below can pass only if call stored the dispatcher's false.
  // The name differs from a usual command name by one capital letter, and this table has no such
  // entry in either spelling.
  bool taken = true;
  call(table, "tasks_List", Json::object(), &taken);
  EXPECT_FALSE(taken);
}

TEST_F(DispatchTest, SynchronousCommandsAnswerBeforeDispatchReturns) {
  const CommandTable table(kModeSpecs);
  app_->handle().manage(std::make_shared<Counter>());
  // Uses its own sink and not call, because call waits and would hide an answer that came late.
  // Here the answer must already be there when dispatch_command returns.
  auto sink = std::make_shared<RecordingSink>();
  fw::Invoke invoke{"needs_counter", Json::object(), "main", fw::Reply(sink)};
  ASSERT_TRUE(dispatch_command(table, app_->handle(), invoke));
  ASSERT_TRUE(sink->answer().has_value());
  EXPECT_EQ(sink->answer()->value, Json(1));
}

TEST_F(DispatchTest, MissingStateIsRefusedWithItsKey) {
  const CommandTable table(kModeSpecs);
  // No Counter has been managed on this test's application. The refusal has to name both the
  // missing key and the command, which is what the two searches below look for.
  auto answer = call(table, "needs_counter", Json::object());
  EXPECT_FALSE(answer.ok);
  ASSERT_TRUE(answer.value.is_string());
  const std::string text = answer.value.get<std::string>();
  EXPECT_NE(text.find("`counter`"), std::string::npos) << text;
  EXPECT_NE(text.find("`needs_counter`"), std::string::npos) << text;
}

TEST_F(DispatchTest, ABadArgumentStopsTheCallBeforeAnyWork) {
  const CommandTable table(kModeSpecs);
  auto counter = std::make_shared<Counter>();
  app_->handle().manage(counter);
  auto answer = call(table, "state_then_arg", Json{{"n", 300}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value,
            Json("invalid args `n` for command `state_then_arg`: invalid value: integer `300`, expected u8"));
  // The handler reads its state, then its argument: the refusal came from the
  // reader, so nothing after it ran.
  EXPECT_EQ(counter->value, 100);
}

TEST_F(DispatchTest, HandlerFailuresReachThePageAsWireObjects) {
  const CommandTable table(kModeSpecs);
  auto refused = call(table, "always_refuses", Json::object());
  EXPECT_FALSE(refused.ok);
  // Comparing the dumped text also fixes the order of the members, which a comparison of JSON
  // values would ignore.
  EXPECT_EQ(refused.value.dump(), R"({"kind":"invalidInput","message":"a title can't be empty"})");

  auto missing = call(table, "fails_in_core", Json::object());
  EXPECT_EQ(missing.value.dump(), R"({"kind":"notFound","message":"task 01ABC not found"})");
}

TEST_F(DispatchTest, AsynchronousCommandsRunTheirWorkOnTheBlockingPool) {
  const CommandTable table(kModeSpecs);
  auto answer = call(table, "async_echo_n", Json{{"n", 21}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, Json(42));

  auto counter = std::make_shared<Counter>();
  app_->handle().manage(counter);
  // The same counter serves the three calls, so the answers end in 1, 2 and 3. Each call waits for
  // its answer before the next begins, so the increments don't overlap. The 40 characters exceed
  // the buffer that common std::string implementations keep inside the object, so the label lives
  // on the heap and a second destruction of the closure would be a double free.
  for (int i = 1; i <= 3; ++i) {
    auto captured = call(table, "async_captures", Json{{"label", std::string(40, 'x')}});
    EXPECT_EQ(captured.value, Json(std::string(40, 'x') + std::to_string(i)));
  }

  auto bad = call(table, "async_bad_arg", Json{{"n", "x"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value,
            Json("invalid args `n` for command `async_bad_arg`: invalid type: string \"x\", expected u8"));
}

// The exception's text and the database versions must not appear in the answers. Comparing the
// whole dumped object, and not just the kind, is what proves it.
TEST_F(DispatchTest, APanickedWorkerBecomesInternalAndStorageFailuresAreHidden) {
  const CommandTable table(kModeSpecs);
  auto panicked = call(table, "async_panics", Json::object());
  EXPECT_FALSE(panicked.ok);
  EXPECT_EQ(panicked.value.dump(), R"({"kind":"internal","message":"Something went wrong"})");

  auto storage = call(table, "async_core_err", Json::object());
  EXPECT_EQ(storage.value.dump(), R"({"kind":"storage","message":"Could not save your data"})");
}

}  // namespace
}  // namespace tobri::desktop
