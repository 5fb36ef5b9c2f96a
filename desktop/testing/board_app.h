// A built application for the board, task and note command tests: the
// headless backend, a Core opened on a real database in a temporary folder
// (seeded with the default board) and published as the set-up publishes it,
// and a call that dispatches one command and waits for its answer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/base/testing/manual_clock.h"
#include "core/core_state.h"
#include "core/db/testing/fixture.h"
#include "desktop/board/board.h"
#include "desktop/ipc/dispatch.h"
#include "desktop/notes/notes.h"
#include "desktop/tasks/tasks.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/test_env.h"

namespace tobri::desktop::testing {

class BoardApp : public ::testing::Test {
 protected:
  static constexpr int64_t kStart = 1'700'000'000'000;

  void SetUp() override {
    auto built = fw::Builder(fw::make_headless_backend()).build(fw::testing::TestEnv::config());
    ASSERT_TRUE(built) << built.error().message;
    app_ = std::move(built).value();
    std::filesystem::create_directories(env_.dir() / "data");
    auto opened = core::open_core(env_.dir() / "data", clock_);
    ASSERT_TRUE(opened) << opened.error().debug();
    core_ = opened->core;
    app_->handle().manage(core_);
    fw::AppHandle handle = app_->handle();
    table_.add(register_board(handle, core_));
    table_.add(register_tasks(handle, core_));
    table_.add(register_notes(handle, core_));
  }

  fw::testing::RecordingSink::Answer call(const std::string& command, Json args = Json::object()) {
    auto sink = std::make_shared<fw::testing::RecordingSink>();
    fw::Invoke invoke{command, std::move(args), "main", fw::Reply(sink)};
    EXPECT_TRUE(dispatch_command(table_, app_->handle(), invoke)) << command;
    return sink->wait();
  }
  // The answer of a call that must succeed.
  Json ok(const std::string& command, Json args = Json::object()) {
    auto answer = call(command, std::move(args));
    EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
    return answer.value;
  }
  // The {"kind", "message"} object of a call that must fail with a CommandError.
  Json refused(const std::string& command, Json args = Json::object()) {
    auto answer = call(command, std::move(args));
    EXPECT_FALSE(answer.ok) << command << ": " << answer.value.dump();
    return answer.value;
  }
  static Json error(const char* kind, const std::string& message) {
    return Json{{"kind", kind}, {"message", message}};
  }

  std::string sql(const std::string& query) {
    return core_->store->with([&](core::store::Connection& c) { return core::db::testing::dump(c, query); });
  }
  // The id of the default board's widget of that kind.
  std::string widget_of(const std::string& kind) {
    std::string id = sql("SELECT id FROM widgets WHERE kind = '" + kind + "' AND deleted = 0 LIMIT 1");
    if (!id.empty()) id.pop_back();  // the line break
    return id;
  }

  fw::testing::TestEnv env_;
  std::shared_ptr<core::testing::ManualClock> clock_ = std::make_shared<core::testing::ManualClock>(kStart);
  std::unique_ptr<fw::App> app_;
  std::shared_ptr<core::Core> core_;
  CommandTable table_;  // the board's, the tasks' and the notes' commands
};

}  // namespace tobri::desktop::testing
