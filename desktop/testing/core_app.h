// A built application for command tests: the headless backend, a Core opened
// on a real database in a temporary folder and published as the set-up
// publishes it, and calls that dispatch one command of a table as page
// `main` would and wait for its answer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "core/base/testing/manual_clock.h"
#include "core/core_state.h"
#include "desktop/ipc/dispatch.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/test_env.h"
#include "framework/time.h"

namespace tobri::desktop::testing {

// Dispatches one command of `table` on `app` as page `main` would and waits
// for its answer.
inline fw::testing::RecordingSink::Answer call_command(const CommandTable& table, const fw::AppHandle& app,
                                                       const std::string& command, Json args = Json::object()) {
  auto sink = std::make_shared<fw::testing::RecordingSink>();
  fw::Invoke invoke{command, std::move(args), "main", fw::Reply(sink)};
  EXPECT_TRUE(dispatch_command(table, app, invoke)) << command;
  return sink->wait();
}

// The answer of a call that must succeed (`succeeds`) or fail with a
// CommandError (its {"kind", "message"} object).
inline Json answer_of(const CommandTable& table, const fw::AppHandle& app, const std::string& command, Json args,
                      bool succeeds) {
  const std::string shown = args.dump();
  auto answer = call_command(table, app, command, std::move(args));
  EXPECT_EQ(answer.ok, succeeds) << command << " " << shown << ": " << answer.value.dump();
  return answer.value;
}
inline Json ok_command(const CommandTable& table, const fw::AppHandle& app, const std::string& command,
                       Json args = Json::object()) {
  return answer_of(table, app, command, std::move(args), true);
}
inline Json refused_command(const CommandTable& table, const fw::AppHandle& app, const std::string& command,
                            Json args = Json::object()) {
  return answer_of(table, app, command, std::move(args), false);
}

// A CommandError as the page receives it.
inline Json command_error(const char* kind, const std::string& message) {
  return Json{{"kind", kind}, {"message", message}};
}

// An application with its own Core, and the calls above on its `table_`.
class CoreApp : public ::testing::Test {
 protected:
  static constexpr int64_t kStart = 1'700'000'000'000;

  // Builds the app (on `time` when given, else on the real clocks; with
  // `on_window_event` as its window-event handler when given) and opens and
  // publishes the Core; a failure is fatal to the test.
  void open_app(std::shared_ptr<fw::TestTime> time = nullptr, fw::WindowEventHandler on_window_event = {}) {
    fw::Builder builder(fw::make_headless_backend());
    if (time) builder.time_source(time);
    if (on_window_event) builder.on_window_event(std::move(on_window_event));
    auto built = std::move(builder).build(fw::testing::TestEnv::config());
    ASSERT_TRUE(built) << built.error().message;
    app_ = std::move(built).value();
    std::filesystem::create_directories(env_.dir() / "data");
    auto opened = core::open_core(env_.dir() / "data", clock_);
    ASSERT_TRUE(opened) << opened.error().debug();
    core_ = opened->core;
    app_->handle().manage(core_);
  }

  fw::testing::RecordingSink::Answer call(const std::string& command, Json args = Json::object()) {
    return call_command(table_, app_->handle(), command, std::move(args));
  }
  Json ok(const std::string& command, Json args = Json::object()) {
    return ok_command(table_, app_->handle(), command, std::move(args));
  }
  Json refused(const std::string& command, Json args = Json::object()) {
    return refused_command(table_, app_->handle(), command, std::move(args));
  }
  static Json error(const char* kind, const std::string& message) { return command_error(kind, message); }

  fw::testing::TestEnv env_;
  std::shared_ptr<core::testing::ManualClock> clock_ = std::make_shared<core::testing::ManualClock>(kStart);
  std::unique_ptr<fw::App> app_;
  std::shared_ptr<core::Core> core_;
  CommandTable table_;
};

}  // namespace tobri::desktop::testing
