// What the GTK tests of pinned widgets read beside the running app: the pin
// row of the app's database file, and where the X server shows the window.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/board/widget.h"
#include "core/core_state.h"
#include "desktop/testing/display.h"
#include "desktop/testing/process.h"
#include "framework/time.h"

namespace tobri::desktop::testing {

struct Place {
  int x = 0;
  int y = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

// A pin window's frame: its outer place (physical pixels) and inner size
// (logical pixels in the store, physical on the X server: the same on these
// displays, whose scale is 1).
struct Frame {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  Place place() const { return {x, y}; }
  friend bool operator==(const Frame&, const Frame&) = default;
};

inline std::string describe(const Place& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
inline std::string describe(const std::optional<Frame>& f) {
  if (!f) return "(none)";
  return describe(f->place()) + " " + std::to_string(f->w) + "x" + std::to_string(f->h);
}

// The notes widget pinned on top, holding its board slot, at `frame` before
// the start; its id, or "" when the store could not be made.
inline std::string seed(const UserFolders& folders, const Frame& frame) {
  std::filesystem::create_directories(folders.data_dir());
  auto opened = core::open_core(folders.data_dir(), std::make_shared<fw::SystemTime>());
  if (!opened) return {};
  core::Core& core = *opened->core;
  auto list = core.widgets.store()->list_with_pins();
  if (!list) return {};
  for (const auto& w : *list) {
    if (w.kind != core::board::WidgetKind::Notes) continue;
    const core::board::PinFrame pinned{frame.x, frame.y, frame.w, frame.h};
    if (!core.widgets.store()->pin(w.id, {core::board::PinLayer::Top, pinned, true}, 1)) return {};
    return w.id;
  }
  return {};
}

// The pin's stored frame, read from the app's database file alongside the
// running app; none when it cannot be read.
inline std::optional<Frame> stored_frame(const std::filesystem::path& db_path, const std::string& id) {
  sqlite3* db = nullptr;
  std::optional<Frame> frame;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select x, y, w, h from widget_pins where widget_id = ?", -1, &stmt, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) == SQLITE_ROW) {
        frame = Frame{sqlite3_column_int(stmt, 0), sqlite3_column_int(stmt, 1), sqlite3_column_int(stmt, 2),
                      sqlite3_column_int(stmt, 3)};
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return frame;
}

// Where and how large the X server shows the window; none when it cannot tell.
inline std::optional<Frame> shown_frame(const std::string& window) {
  const auto geometry = run_shell("xdotool getwindowgeometry --shell " + window + " 2>/dev/null");
  if (!geometry) return std::nullopt;
  const auto v = shell_values(*geometry);
  if (v.count("X") == 0 || v.count("Y") == 0 || v.count("WIDTH") == 0 || v.count("HEIGHT") == 0) return std::nullopt;
  return Frame{v.at("X"), v.at("Y"), v.at("WIDTH"), v.at("HEIGHT")};
}

}  // namespace tobri::desktop::testing
