// The application's own rules on the headless backend: the command path from
// a page, failures in handlers and queued work, the fatal set-up hook, the
// builder's refusals and the restart that starts the program again, with the
// descriptor limit the first start had.
#include <stdlib.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/app.h"
#include "framework/app_core.h"
#include "framework/children.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/descriptors.h"
#include "framework/testing/test_env.h"

namespace tobri::fw {
namespace {

using testing::RecordingSink;
using testing::TestEnv;

// Plays the backend's part: hands the core an Invoke the way a page's call would arrive, then
// waits on the sink for the resolve or rejection. The sink is shared with the Reply, so the answer
// can still be read after the Invoke has been moved away. The tests call this without having
// started run(), so the commands used here must answer without the event loop.
RecordingSink::Answer invoke_as_page(const AppHandle& app, const std::string& window, const std::string& command,
                                     Json args = Json::object()) {
  auto sink = std::make_shared<RecordingSink>();
  app.core().on_invoke(Invoke{command, std::move(args), window, Reply(sink)});
  return sink->wait();
}

// Builds an app on the headless backend; `configure` may be empty, as in build({}), and is then
// skipped. A refused build is thrown with its message, so a test that needs an app stops there
// instead of using an empty result. The calling thread becomes the app's main thread.
std::unique_ptr<App> build(const std::function<void(Builder&)>& configure, AppConfig config = TestEnv::config()) {
  Builder builder(make_headless_backend());
  if (configure) configure(builder);
  auto built = std::move(builder).build(std::move(config));
  if (!built) throw std::runtime_error(built.error().message);
  return std::move(built).value();
}

TEST(AppTest, CommandsGoToTheHandlerAndUnknownOnesAreRejectedWithTheirName) {
  TestEnv env;
  // Filled before the handler decides anything, so it also holds the names the handler declined or
  // threw on. That is what lets the last check prove which commands got as far as the handler.
  std::vector<std::string> handled;
  auto app = build([&](Builder& b) {
    b.command_handler([&](const AppHandle&, Invoke& call) {
      handled.push_back(call.command);
      if (call.command == "tasks_list") {
        call.reply.resolve(Json::array());
        return true;
      }
      // An exception must not escape on_invoke: the core turns it into a rejection that carries
      // the command's name and the exception's text.
      if (call.command == "boom") throw std::runtime_error("kaboom");
      // False means the command is not the handler's, and the core then answers "not found"
      // itself.
      return false;
    });
  });
  const auto handle = app->handle();
  EXPECT_TRUE(invoke_as_page(handle, "main", "tasks_list").ok);
  // Names are matched exactly: a different case or a trailing space makes another command. The
  // second text has two spaces before "not" because the first belongs to the name. The last two
  // rows show a known built-in failing on its arguments and a handler failing by exception, which
  // both read differently from "not found".
  const struct {
    std::string command;
    std::string rejection;
  } refused[] = {
      {"Tasks_list", "Command Tasks_list not found"},
      {"tasks_list ", "Command tasks_list  not found"},
      {"plugin:window|set_size", "Command plugin:window|set_size not found"},
      {"plugin:event|listen", "invalid args `event` for command `plugin:event|listen`: missing required key event"},
      {"boom", "command boom failed: kaboom"},
  };
  for (const auto& c : refused) {
    const auto answer = invoke_as_page(handle, "main", c.command);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.value, c.rejection);
  }
  // "plugin:" names never reach the app's handler.
  EXPECT_THAT(handled, ::testing::ElementsAre("tasks_list", "Tasks_list", "tasks_list ", "boom"));
}

TEST(AppTest, PageEventCommandsCheckTheirArguments) {
  TestEnv env;
  auto app = build({});
  const auto handle = app->handle();
  // A target of kind Window needs a label too, so the kind alone is refused.
  const auto bad_target = invoke_as_page(handle, "main", "plugin:event|emit_to",
                                         {{"target", {{"kind", "Window"}}}, {"event", "a"}});
  EXPECT_EQ(bad_target.value,
            "invalid args `target` for command `plugin:event|emit_to`: expected an event target {kind, label}");
  const auto bad_handler = invoke_as_page(handle, "main", "plugin:event|listen",
                                          {{"event", "a"}, {"target", {{"kind", "Any"}}}, {"handler", -1}});
  EXPECT_EQ(bad_handler.value,
            "invalid args `handler` for command `plugin:event|listen`: expected a non-negative integer");
  // The rejection for a malformed event name comes from the name rule, not from argument parsing,
  // hence its different wording.
  const auto bad_name = invoke_as_page(handle, "main", "plugin:event|emit", {{"event", "no spaces"}});
  EXPECT_FALSE(bad_name.ok);
  EXPECT_EQ(bad_name.value, "invalid event name `no spaces`: use letters, digits and - / : _ only");

  Json heard;
  // The listener writes to a local without a lock or a wait: it has to have run by the time the
  // page's emit is answered, or the comparison below would see null.
  handle.listen("demo", [&](const Json& payload) { heard = payload; });
  EXPECT_TRUE(invoke_as_page(handle, "main", "plugin:event|emit", {{"event", "demo"}, {"payload", {1, 2}}}).ok);
  EXPECT_EQ(heard, Json::array({1, 2}));
}

TEST(AppTest, APageListensToAnEventFromItsListenUntilItsUnlisten) {
  TestEnv env;
  auto app = build({});
  const auto handle = app->handle();
  EXPECT_FALSE(handle.page_listens("settings", "demo"));
  // The value the listen resolves with is the event id, which the unlisten below must hand back
  // together with the event name.
  const auto listened = invoke_as_page(handle, "settings", "plugin:event|listen",
                                       {{"event", "demo"}, {"target", {{"kind", "Any"}}}, {"handler", 3}});
  ASSERT_TRUE(listened.ok);
  EXPECT_TRUE(handle.page_listens("settings", "demo"));
  // Listening is tracked per window and per event, so neither another window nor another event of
  // the same window counts.
  EXPECT_FALSE(handle.page_listens("main", "demo"));
  EXPECT_FALSE(handle.page_listens("settings", "other"));
  EXPECT_TRUE(invoke_as_page(handle, "settings", "plugin:event|unlisten",
                             {{"event", "demo"}, {"eventId", listened.value}})
                  .ok);
  EXPECT_FALSE(handle.page_listens("settings", "demo"));
}

TEST(AppTest, WorkThatThrowsOnTheMainThreadIsLoggedAndTheLoopGoesOn) {
  TestEnv env;
  auto app = build({});
  bool after = false;
  const int code = app->run([&](const AppHandle& handle, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    // Posting from a second thread matters: on the main thread run_on_main would run the work
    // inline and the exception would surface in this handler instead of in the loop. Joining at
    // once cannot deadlock, since run_on_main only queues and does not wait for the work.
    std::jthread([&after, handle] {
      ASSERT_TRUE(handle.run_on_main([] { throw std::runtime_error("thrown on main"); }));
      // Queued behind the throwing work, so it runs only if the loop survived. It also asks for
      // the exit that lets run() return, with 4 as its code.
      ASSERT_TRUE(handle.run_on_main([&after, handle] {
        after = true;
        handle.exit(4);
      }));
    }).join();
  });
  EXPECT_TRUE(after);
  EXPECT_EQ(code, 4);
}

TEST(AppTest, ASetupHookErrorEndsTheProcessWithCode101AndItsText) {
  // The threadsafe style starts the test binary anew for the child instead of only forking, which
  // suits code that runs threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TestEnv env;
        auto app = build([](Builder& b) {
          // Should the error not end the process, the run handler would end it with code 0 at the
          // first event, and the expected 101 would not match.
          b.setup([](AppHandle&) -> Status { return fail(ErrorCode::Io, "the data folder is gone"); });
        });
        app->run([](const AppHandle&, const RunEvent&) { std::_Exit(0); });
      },
      ::testing::ExitedWithCode(101), "the data folder is gone");
}

TEST(AppTest, TheBuilderRefusesBadSchemesAndFailingFacilities) {
  TestEnv env;
  // Gives the build's error text, or "built" on success, so each case below is one string
  // comparison.
  const auto failure = [](const std::function<void(Builder&)>& configure) {
    Builder builder(make_headless_backend());
    configure(builder);
    auto built = std::move(builder).build(TestEnv::config());
    return built ? std::string("built") : built.error().message;
  };
  const SchemeHandler nothing = [](const AppHandle&, const std::string&, SchemeRequest, Responder) {};
  // Registering does not fail by itself; the duplicate comes out as the error of build().
  EXPECT_EQ(failure([&](Builder& b) { b.register_scheme("qx-0", nothing).register_scheme("qx-0", nothing); }),
            "the scheme `qx-0` is registered twice");
  EXPECT_EQ(failure([&](Builder& b) { b.register_scheme("Qx 0", nothing); }), "`Qx 0` cannot be a scheme name");
  // An exception thrown by a facility becomes a build error that names the facility, rather than
  // passing through build().
  EXPECT_EQ(failure([&](Builder& b) {
              b.facility({"broken", [](AppHandle&) { throw std::runtime_error("no such device"); }});
            }),
            "facility broken failed: no such device");
  EXPECT_EQ(failure([&](Builder& b) { b.register_scheme("qx-15", nothing); }), "built");
}

// Runs only inside a restarted process (see the next tests): reports the
// command line and the soft descriptor limit it was started with and ends
// with code 42.
TEST(AppRestartProbe, ReportsItsCommandLine) {
  // The variable is set by the restart tests and inherited by the restarted process; in an
  // ordinary run of the suite this test skips itself.
  if (std::getenv("TOBRI_RESTART_PROBE") == nullptr) GTEST_SKIP() << "runs only as a restarted process";
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The kernel separates the arguments with NUL bytes, and printing with %s would stop after the
  // first one.
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  std::fprintf(stderr, "restarted as %s\n", cmdline.c_str());
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  std::fprintf(stderr, "with a soft descriptor limit of %llu\n", static_cast<unsigned long long>(files.rlim_cur));
  // Leaves at once, without the test framework's own summary and exit code, so 42 can only mean
  // that the probe was reached.
  std::_Exit(42);
}

// The restarted program is this same test binary, and the configured arguments filter it down to
// the probe. The expected text also fixes the order: the Exit event is delivered before the new
// process reports itself.
TEST(AppTest, ARestartStartsTheProgramAgainWithItsArguments) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("TOBRI_RESTART_PROBE", "1", 1);
  EXPECT_EXIT(
      {
        TestEnv env;
        auto app = build({}, TestEnv::config({"tobri-restarted", "--gtest_filter=AppRestartProbe.*", "--marker"}));
        std::vector<std::string> events;
        app->run([&](const AppHandle& handle, const RunEvent& event) {
          if (event.kind == RunEvent::Kind::Ready) handle.restart();
          if (event.kind == RunEvent::Kind::Exit) std::fprintf(stderr, "exit event\n");
        });
        std::_Exit(1);  // the restart did not happen
      },
      ::testing::ExitedWithCode(42), "exit event\n(.|\n)*restarted as tobri-restarted --gtest_filter=AppRestartProbe.\\* --marker");
  ::unsetenv("TOBRI_RESTART_PROBE");
}

// The program raises its soft descriptor limit at start; started again, it
// starts from the limit it first had, which its children get.
TEST(AppTest, ARestartStartsTheProgramWithTheDescriptorLimitItFirstHad) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("TOBRI_RESTART_PROBE", "1", 1);
  rlim_t start = 0;
  {
    // Measured in a block of its own, so this object is gone before the statement below makes
    // another one.
    const testing::LowStartLimit low;  // as the process that runs the statement below lowers it
    start = low.soft();
  }
  ASSERT_NE(start, 0u) << "the soft descriptor limit could not be lowered";
  // The order inside counts: the limit is lowered, then raised as at program start, and only then
  // does the app restart. With a lowered limit of 256, the probe must print 256 and not the raised
  // value; the newline at the end keeps 2560 from matching.
  EXPECT_EXIT(
      {
        const testing::LowStartLimit low;
        raise_descriptor_limit();  // as the program does at start
        TestEnv env;
        auto app = build({}, TestEnv::config({"tobri-restarted", "--gtest_filter=AppRestartProbe.*"}));
        app->run([&](const AppHandle& handle, const RunEvent& event) {
          if (event.kind == RunEvent::Kind::Ready) handle.restart();
        });
        std::_Exit(1);  // the restart did not happen
      },
      ::testing::ExitedWithCode(42), "with a soft descriptor limit of " + std::to_string(start) + "\n");
  ::unsetenv("TOBRI_RESTART_PROBE");
}

}  // namespace
}  // namespace tobri::fw
