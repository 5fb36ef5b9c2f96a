// A built application for the board, task and note command tests (a Core on
// a real database seeded with the default board) with their commands.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/db/testing/fixture.h"
#include "desktop/board/board.h"
#include "desktop/notes/notes.h"
#include "desktop/tasks/tasks.h"
#include "desktop/testing/core_app.h"

namespace tobri::desktop::testing {

class BoardApp : public CoreApp {
 protected:
  void SetUp() override {
    open_app(board_time_);
    if (HasFatalFailure()) return;
    fw::AppHandle handle = app_->handle();
    table_.add(register_board(handle, core_));
    table_.add(register_tasks(handle, core_));
    table_.add(register_notes(handle, core_));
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

  // The app's time source when set before SetUp (a test clock), else the
  // real clocks.
  std::shared_ptr<fw::TestTime> board_time_;
};

}  // namespace tobri::desktop::testing
